// The disassembler's text for every one of the 65,536 instruction words, in three machine states, against
// the listing kept in tests/cpu11_module/data (written by the disassembler before it was generated from the
// instruction table). Set ZV_WRITE_DISASM_LISTING=1 to write the listing instead of comparing.
#include <gtest/gtest.h>
#include <lzma.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "VM1_disasm_test_memory.h"
#include "modules/cpu11_module/VM1_disasm.h"

namespace {

const char* const kListing = ZV_SOURCE_DIR "/tests/cpu11_module/data/vm1_disasm_all_opcodes.txt.xz";

// One machine state: registers, PSW, the two words after the instruction and the memory around them.
struct State {
    VM1_Registers regs;
    uint16_t followers[2];
    bool diagnostic;
};

// RAM below 0140000, read-only 0140000-0157777, absent above; data at the addresses the registers and the
// operand words reach, the vectors and the HALT save area readable in the first state only.
void Prepare(TestMemory& m, bool vectorsReadable)
{
    for (uint32_t a = 0140000; a < 0160000; ++a)
        m.SetAccess(uint16_t(a), true, false);
    m.SetWords(02000, {0123456, 0007070, 0000001, 0177777});
    m.SetWords(0500, {0001234, 0000340, 0002000, 0140000});
    m.SetWords(0140000, {0150000, 0100000});
    m.SetWords(014, {0014000, 0000341, 0001000, 0000200});
    m.SetWords(030, {0012345, 0000340, 0013000, 0});
    m.SetWords(0177560, {0000200, 0000101, 0000200, 0000102});
    if (vectorsReadable) {
        for (uint32_t a = 0177560; a < 0177700; ++a)
            m.SetAccess(uint16_t(a), true, true);
        m.SetWords(0177674, {0001000, 0000340});
    } else {
        for (uint32_t a = 0; a < 040; ++a)
            m.SetAccess(uint16_t(a), false, false);
    }
}

std::string Listing()
{
    const State states[] = {
        {{{0, 02000, 02001, 0177566, 0140000, 7, 0500, 01000}, 0}, {0001234, 0000006}, false},
        {{{0177562, 0160000, 0140001, 0100, 0177776, 0, 0140004, 01000}, 0217}, {0160000, 0177770}, false},
        {{{041, 02002, 0177560, 0170000, 0, 0500, 0170000, 01000}, 0340}, {0, 0140000}, true},
    };
    std::string out;
    out.reserve(16 << 20);
    for (int s = 0; s < 3; ++s) {
        TestMemory memory;
        Prepare(memory, s == 0);
        memory.SetWords(01002, {states[s].followers[0], states[s].followers[1]});
        for (uint32_t op = 0; op < 0200000; ++op) {
            memory.SetWord(01000, uint16_t(op));
            const VM1_DisasmLine line = VM1_Disassemble(memory, states[s].regs, states[s].diagnostic);
            out += line.text;
            out += "@ " + std::to_string(line.nextAddress) + (line.entersCall ? " call\n" : "\n");
        }
    }
    return out;
}

std::string ReadListing()
{
    std::ifstream in(kListing, std::ios::binary);
    const std::string packed((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string text(32u << 20, '\0');
    uint64_t memoryLimit = UINT64_MAX;
    size_t inAt = 0, outAt = 0;
    if (lzma_stream_buffer_decode(&memoryLimit, 0, nullptr, reinterpret_cast<const uint8_t*>(packed.data()), &inAt,
                                  packed.size(), reinterpret_cast<uint8_t*>(text.data()), &outAt,
                                  text.size()) != LZMA_OK)
        return {};
    text.resize(outAt);
    return text;
}

bool WriteListing(const std::string& text)
{
    std::string packed(lzma_stream_buffer_bound(text.size()), '\0');
    size_t size = 0;
    if (lzma_easy_buffer_encode(9 | LZMA_PRESET_EXTREME, LZMA_CHECK_CRC32, nullptr,
                                reinterpret_cast<const uint8_t*>(text.data()), text.size(),
                                reinterpret_cast<uint8_t*>(packed.data()), &size, packed.size()) != LZMA_OK)
        return false;
    std::ofstream out(kListing, std::ios::binary);
    out.write(packed.data(), std::streamsize(size));
    return bool(out);
}

}  // namespace

TEST(VM1_DisasmListing, EveryInstructionWordReadsAsInTheKeptListing)
{
    const std::string now = Listing();
    const char* write = std::getenv("ZV_WRITE_DISASM_LISTING");
    if (write && std::string(write) == "1") {
        ASSERT_TRUE(WriteListing(now));
        GTEST_SKIP() << "listing written";
    }
    const std::string kept = ReadListing();
    ASSERT_FALSE(kept.empty()) << "no listing at " << kListing;
    if (now == kept)
        return;
    size_t at = 0;
    while (at < now.size() && at < kept.size() && now[at] == kept[at])
        ++at;
    size_t from = kept.rfind("@ ", at);
    from = from == std::string::npos ? 0 : kept.find('\n', from) + 1;
    FAIL() << "first difference at byte " << at << "\nkept: " << kept.substr(from, at - from + 80)
           << "\nnow:  " << now.substr(from, at - from + 80);
}
