// Status-bar parts in a loaded configuration: its own bar shows only when its initial state says so, attach
// statements place the parts, and closing releases the parts before the objects whose states they show.
#include <string>

#include "config_fixture.h"
#include "sorvex/status_bar.h"

namespace {

class ConfigPartsTest : public ConfigTest {
protected:
    std::string Machine(const std::string& extra)
    {
        return Write("parts.cfg", "[modules]\nMain = Main_module.zv\nPort = Port_module.zv\n"
                                  "[objects]\nTT = Port:DL11-W\nZlamp = Main:SB_StateFlashButton\n"
                                  "[links]\nConfig + Zlamp + TT\n" +
                                      extra);
    }
};

TEST_F(ConfigPartsTest, OwnBarShowsOnlyWithItsInitialState)
{
    for (const bool shown : {false, true}) {
        SCOPED_TRACE(shown);
        auto config = MakeTopLevel();
        const std::string path = Machine(shown ? "[Config.ini]\nInitialStateOf[StatusBar]=1\n" : "");
        ASSERT_TRUE(config->LoadConfig(path.c_str())) << capture_.Text();
        ASSERT_NE(config->GetStatusBar(), nullptr);
        EXPECT_EQ(config->GetStatusBar()->IsVisible(), shown);
        EXPECT_EQ(capture_.Text().find("can't be attached"), std::string::npos) << capture_.Text();
        // The lamp shows TT's Power and goes before TT does (ASan would see a use after free otherwise).
        config->CloseConfig();
    }
}

}  // namespace
