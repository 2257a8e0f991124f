// The real program on a configuration with the PDP-11 bus, the 1801VM1, the
// MS1201 board running a boot ROM this test writes, and the debug port; the
// console (standard output without a display) shows the device table, the
// processor's DebugOut and its trace.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// 0160000: BR 0160020 over the HALT-mode vectors (each to 0160042, PSW 02340);
// 0160020: MOV #1,@#177724 (trace on); MOV #123456,@#1000; INC @#1000; HALT;
// 0160042: WAIT (in HALT mode).
const std::vector<uint16_t> kBootRom = {000407, 0160042, 002340, 0160042, 002340, 0160042, 002340, 0,      012737,
                                        1,      0177724, 012737, 0123456, 01000,  005237,  01000,  000000, 000001};

const char kConfig[] = "[modules]\n"
                       "Main = Main_module.zv\n"
                       "Cpu11 = CPU11_module.zv\n"
                       "\n"
                       "[objects]\n"
                       "Bus = Main:PDP11A16\n"
                       "CPU = Cpu11:1801VM1\n"
                       "Board = Cpu11:MS1201\n"
                       "Csr = Cpu11:CPUCSR\n"
                       "\n"
                       "[links]\n"
                       "Bus & CPU | Board | Csr\n"
                       "CPU[DebugOut] > Config\n"
                       "CPU[DisAsm] > Config\n"
                       "\n"
                       "[Board.ini]\n"
                       "BootROM_DataFile = boot.rom\n";

class MS1201Program : public ::testing::Test {
protected:
    std::string folder_;

    void SetUp() override
    {
        std::string templ = (std::filesystem::temp_directory_path() / "zv_ms1201_XXXXXX").string();
        folder_ = std::string(mkdtemp(templ.data())) + "/";
        std::ofstream(folder_ + "zv.ini") << "[Main]\nConfigFile=ms1201.cfg\n";
        std::ofstream(folder_ + "ms1201.cfg") << kConfig;
        std::ofstream rom(folder_ + "boot.rom", std::ios::binary);
        for (uint16_t w : kBootRom)
            rom.put(char(w & 0377)).put(char(w >> 8));
    }
    void TearDown() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    // Runs the program in the folder (its own instance channel) for two seconds.
    std::string Run()
    {
        std::string command = "cd '" + folder_ + "' && env -u DISPLAY -u WAYLAND_DISPLAY XDG_RUNTIME_DIR='" + folder_ +
                              "' timeout 2 " ZV_TEST_BINARY_DIR "/zv 2>&1";
        std::string out;
        FILE* p = popen(command.c_str(), "r");
        if (!p)
            return out;
        std::array<char, 4096> buf;
        size_t n;
        while ((n = fread(buf.data(), 1, buf.size(), p)) > 0)
            out.append(buf.data(), n);
        pclose(p);
        return out;
    }
};

TEST_F(MS1201Program, RunsTheBootRomWithTableHaltTextAndTrace)
{
    std::string out = Run();
    const std::string dash = std::string(81, '-') + "\n";
    const std::string indent(38, ' ');
    const std::string table =
        dash + "DeviceType         Alias              Component        Addresses       Vectors\n" + dash +
        "1801VM1            CPU                VE-Registers     0177700:3\t   \n" + indent +
        "VE-Timer         0177706:3\t   \n"
        "MS1201 Board       Board              Line Clock                 \t0100:1 \n" +
        indent + "User ROM         Disabled\t\n" + indent + "System ROM                 \t   \n" + indent +
        "Boot ROM         0173000:256\t   \n" + indent + "Boot RAM         0177600:32\t   \n" + indent +
        "SEL2             0177714:1\t   \n" + indent + "SEL1             0177716:1\t   \n" +
        "CPU CSR            Csr                Debug Port       0177724:1\t   \n" + dash;
    EXPECT_NE(out.find(table), std::string::npos) << out;
    // The trace from the instruction after the debug-port write on, through
    // the HALT into HALT mode (SEL1 bit 3 set, the vector in the full overlay).
    EXPECT_EQ(out.find("160020 ["), std::string::npos) << out;
    size_t at = 0;
    for (const char* line :
         {"160026 [000340]        MOV   #", "160034 [000350]        INC   @#001000", "160040: HALT\n",
          "HALT Trap to 160002 = HALT", "160015 -> 177716:160005", "160042 [002340]        WAIT"}) {
        SCOPED_TRACE(line);
        at = out.find(line, at);
        ASSERT_NE(at, std::string::npos) << out;
    }
}

}  // namespace
