// The demo configuration of `make run`: the board runs our ROM, whose banner
// reaches the configuration's console through the DL11-W.
#include "disk_machine.h"

#include <csignal>

TEST(Dl11Demo, RomBannerReachesTheConsole)
{
    host_test::HostFolder folder;
    for (const char* name : {"zv.ini", "demo.cfg", "demo.rom"})
        folder.Write(name, host_test::ReadFile(std::string(ZV_SOURCE_DIR "/configs/") + name));

    host_test::HostProcess zv(folder, "demo");
    bool shown = zv.WaitForOutput("are echoed back.", 30000);
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(10000), 0);
    EXPECT_TRUE(shown) << zv.Output();
    EXPECT_NE(zv.Output().find("zv demo: a PDP-11 (1801VM1 on an MS1201 board) running our own ROM."),
              std::string::npos);
}
