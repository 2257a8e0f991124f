// Mutations of working configurations load and close without a sanitizer report, a hang or a
// crash; bounded in count and time.
#include "config_fixture.h"

#include <chrono>

#include "support/text_mutator.h"

namespace {

class ConfigFuzzTest : public ConfigTest {};

TEST_F(ConfigFuzzTest, MutatedConfigurationsLoadAndClose)
{
    const std::string demo = Read(ZV_DEMO_DIR "/demo.cfg");
    for (const char* image : {"demo.rom", "demo-hd.dsk"})
        Write(image, Read(std::string(ZV_DEMO_DIR "/") + image));
    Write("sub.cfg", "[modules]\nMain = Main_module.zv\n[objects]\nChan = Main:ByteStream\n[export]\nChan\n");
    // Adds a nested configuration and a link into it, so that mutations strike those lines too.
    const std::string rich = demo + "\n[objects]\nSub = sub.cfg\nT2 = Port:DL11-W\n[links]\nT2 > Sub{ByteStream}\n"
                                    "[export]\nTT\n";
    auto config = MakeTopLevel();
    TextMutator mutator(20261219);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    int runs = 0;
    // The deadline is looked at between runs only; it ends a slow series but does not cut short a
    // single load.
    for (; runs < 80 && std::chrono::steady_clock::now() < deadline; ++runs) {
        const std::string text = mutator.Mutate(runs % 2 ? demo : rich);
        const std::string path = Write("fuzz.cfg", text);
        // The result is left unchecked, since a mutated text may rightly fail to load.
        config->LoadConfig(path.c_str());
        config->CloseConfig();
        ASSERT_FALSE(HasFatalFailure()) << "run " << runs;
    }
    // A machine too slow for 21 runs fails here instead of passing with hardly a mutation tried.
    EXPECT_GT(runs, 20);
}

}  // namespace
