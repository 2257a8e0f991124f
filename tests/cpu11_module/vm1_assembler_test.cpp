// Our assembler (tools/pdp11-asm) against the 1801VM1 disassembler: every instruction form,
// assembled, then disassembled, gives the source text back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "VM1_disasm_test_memory.h"
#include "modules/cpu11_module/VM1_disasm.h"

namespace {

namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The command that assembles source into image, its errors into errors when given.
std::string AsmCommand(const fs::path& source, const fs::path& image, const fs::path& errors = {})
{
    std::string command =
        "python3 '" ZV_SOURCE_DIR "/tools/pdp11-asm' '" + source.string() + "' -o '" + image.string() + "'";
    if (!errors.empty())
        command += " 2>'" + errors.string() + "'";
    return command;
}

// The image's little-endian words.
std::vector<uint16_t> WordsOf(const std::string& bytes)
{
    std::vector<uint16_t> words;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        words.push_back(
            static_cast<uint16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));
    return words;
}

// One spelling for what both sides may write differently: blanks, numbers (octal, or decimal with a
// point, negative ones as 16-bit words) and "@(Rn)" for "@0(Rn)".
std::string Normalised(std::string text)
{
    text = std::regex_replace(text, std::regex("@\\("), "@0(");
    text = std::regex_replace(text, std::regex("\\s+"), " ");
    std::string out;
    const std::regex number("(^|[^A-Za-z0-9])(-?)([0-9]+)(\\.?)");
    auto begin = std::sregex_iterator(text.begin(), text.end(), number);
    size_t last = 0;
    for (auto m = begin; m != std::sregex_iterator(); ++m) {
        out += text.substr(last, static_cast<size_t>(m->position()) - last) + (*m)[1].str();
        long value = std::stol((*m)[3].str(), nullptr, (*m)[4].length() ? 10 : 8);
        if ((*m)[2].length())
            value = -value;
        char digits[8];
        std::snprintf(digits, sizeof digits, "%06lo", static_cast<unsigned long>(value) & 0177777);
        out += digits;
        last = static_cast<size_t>(m->position() + m->length());
    }
    out += text.substr(last);
    while (!out.empty() && out.back() == ' ')
        out.pop_back();
    return out.substr(out.find_first_not_of(' ') == std::string::npos ? out.size() : out.find_first_not_of(' '));
}

TEST(VM1Assembler, EveryFormComesBackFromTheDisassembler)
{
    const fs::path source = ZV_SOURCE_DIR "/tests/data/vm1_forms.s";
    const fs::path image = fs::temp_directory_path() / ("vm1_forms_" + std::to_string(::getpid()) + ".bin");
    const std::string command =
        "python3 '" ZV_SOURCE_DIR "/tools/pdp11-asm' '" + source.string() + "' -o '" + image.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    const std::string bytes = ReadFile(image);
    fs::remove(image);

    TestMemory memory;
    uint16_t address = 01000;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
        memory.SetWord(static_cast<uint16_t>(address + i),
                       static_cast<uint16_t>(static_cast<uint8_t>(bytes[i]) | static_cast<uint8_t>(bytes[i + 1]) << 8));

    std::istringstream lines(ReadFile(source));
    std::string line;
    int forms = 0;
    while (std::getline(lines, line)) {
        line = line.substr(0, line.find(';'));
        if (line.find_first_not_of(" \t") == std::string::npos || line.find('=') != std::string::npos)
            continue;
        VM1_Registers regs{{0, 0, 0, 0, 0, 0, 0500, address}, 0};
        const VM1_DisasmLine shown = VM1_Disassemble(memory, regs, false);
        std::string text = shown.text.substr(23);  // after "address [psw]" and the blanks
        text = text.substr(0, std::min(text.find(';'), text.find('\n')));
        EXPECT_EQ(Normalised(text), Normalised(line)) << std::oct << address;
        address = shown.nextAddress;
        ++forms;
    }
    EXPECT_GT(forms, 60);
    EXPECT_EQ(address, 01000 + bytes.size()) << "the disassembler walked the whole image";
}

// A symbol whose value comes after its use, and moves the code that uses it, still gives the right words.
TEST(VM1Assembler, SymbolsDefinedAfterTheirUseThatMoveTheCodeAreSettled)
{
    const fs::path folder = fs::temp_directory_path() / ("vm1_asm_late_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const struct {
        const char* source;
        std::vector<uint16_t> words;
    } cases[] = {
        {". = org\n JMP @#x\nx: HALT\norg = 1000\n", {000137, 001004, 0}},
        {" JMP @#x\n .blkw n\nx: HALT\nn = 2\n", {000137, 000010, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        std::ofstream(folder / "late.s") << c.source;
        ASSERT_EQ(std::system(AsmCommand(folder / "late.s", folder / "late.bin").c_str()), 0) << c.source;
        EXPECT_EQ(WordsOf(ReadFile(folder / "late.bin")), c.words) << c.source;
    }
    fs::remove_all(folder);
}

// A source's bytes are taken as they are: a KOI-8 comment or text (not UTF-8) assembles, the text
// into its own bytes.
TEST(VM1Assembler, SourceBytesAreTakenAsTheyAre)
{
    const fs::path folder = fs::temp_directory_path() / ("vm1_asm_koi8_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "koi8.s") << " .ascii /\xe1\xc2/ ; \xf0\xd2\xc9\xd7\xc5\xd4\n HALT\n";
    ASSERT_EQ(std::system(AsmCommand(folder / "koi8.s", folder / "koi8.bin").c_str()), 0);
    EXPECT_EQ(WordsOf(ReadFile(folder / "koi8.bin")), (std::vector<uint16_t>{0141341, 0}));
    fs::remove_all(folder);
}

// An image that cannot be written is an error that names it.
TEST(VM1Assembler, ImageThatCannotBeWrittenIsReported)
{
    const fs::path folder = fs::temp_directory_path() / ("vm1_asm_out_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    std::ofstream(folder / "ok.s") << " HALT\n";
    EXPECT_NE(std::system(AsmCommand(folder / "ok.s", folder / "none" / "ok.bin", folder / "err.txt").c_str()), 0);
    const std::string errors = ReadFile(folder / "err.txt");
    EXPECT_NE(errors.find("cannot write " + (folder / "none" / "ok.bin").string()), std::string::npos) << errors;
    EXPECT_EQ(errors.find("Traceback"), std::string::npos) << errors;
    fs::remove_all(folder);
}

// The assembler refuses what it cannot assemble, naming the line.
TEST(VM1Assembler, ErrorsNameTheLine)
{
    const fs::path folder = fs::temp_directory_path() / ("vm1_asm_" + std::to_string(::getpid()));
    fs::create_directories(folder);
    const struct {
        const char* source;
        const char* message;
    } cases[] = {
        {". = 1000\n BR far\n. = 2000\nfar: HALT\n", "line 2: branch out of reach"},
        {" MOV #1, R8X\n", "line 1: undefined symbol: R8X"},
        {" FOO R0\n", "line 1: unknown instruction: FOO"},
        {" MOV #9, R0\n", "line 1: not an octal number: 9"},
        // Terms need an operator between them; numbers and addresses must fit.
        {" MOV #1 2, R0\n", "line 1: bad expression: 1 2"},
        {"a: BR a a\n", "line 1: bad expression: a a"},
        {" MARK 100\n", "line 1: MARK number too large"},
        {". = 177776\n .word 1, 2\n", "line 2: beyond address 177777"},
        {". = 177776\n MOV #1, R0\n", "line 2: beyond address 177777"},
        {" .ascii /ab/<15\n", "line 1: unterminated <"},
        {" .ascii <777>\n", "line 1: byte value too large: 777"},
        // Symbols defined by each other never settle (no line to name).
        {"x = y + 1\ny = x\n HALT\n", "symbols still change after"},
        {"a: HALT\na: HALT\n", "line 2: label defined twice: a"},
        // A local label belongs to the stretch between two ordinary labels.
        {"a: BR 1$\nb: HALT\n1$: HALT\n", "line 1: undefined local label: 1$"},
        {"a: BR 1$\n1$: HALT\n1$: HALT\n", "line 3: label defined twice: 1$"},
        // An included file's errors name that file's line.
        {" HALT\n .include /inc.s/\n", "inc.s line 2: unknown instruction: FOO"},
        {" .include /none.s/\n", "line 1: cannot read"},
        {" .include /bad.s/\n", "bad.s includes itself"},
    };
    std::ofstream(folder / "inc.s") << " HALT\n FOO R0\n";
    for (const auto& c : cases) {
        std::ofstream(folder / "bad.s") << c.source;
        const std::string command = "python3 '" ZV_SOURCE_DIR "/tools/pdp11-asm' '" + (folder / "bad.s").string() +
                                    "' -o '" + (folder / "bad.bin").string() + "' 2>'" + (folder / "err.txt").string() +
                                    "'";
        EXPECT_NE(std::system(command.c_str()), 0) << c.source;
        EXPECT_NE(ReadFile(folder / "err.txt").find(c.message), std::string::npos)
            << c.source << ReadFile(folder / "err.txt");
    }
    fs::remove_all(folder);
}

}  // namespace
