#include "modules/dsk_module/media_units.h"
#include "sorvex/string_format.h"
#include "support/test_config.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class Holder : public ObjectClass {
public:
    Holder(ConfigInterface* config) : ObjectClass(config, "device", "DY", "Disk1", nullptr, false) {}
};

TEST(MediaUnitsTest, ConfiguredImagesAreAttachedBetweenEmptyLines)
{
    TestConfig config;
    Holder dev(&config);
    config.WriteValue("Disk1.ini", "DY1", "b.dsk");
    std::vector<std::pair<int, std::string>> calls;
    AttachConfiguredImages(&dev, "DY", 2, [&](int unit, const char* path) {
        calls.emplace_back(unit, path);
        dev.Print("attached\n");
        return true;
    });
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, 1);
    EXPECT_EQ(ResolveUnitPath(&dev, calls[0].second.c_str()).full, config.GetFolder() + "b.dsk");
    EXPECT_EQ(config.GetPrinted(), "\nattached\n\n");

    config.ClearPrinted();
    Holder none(&config);
    AttachConfiguredImages(&none, "DX", 2, [](int, const char*) { return true; });
    EXPECT_EQ(config.GetPrinted(), "");
}

TEST(MediaUnitsTest, KeysArePathsRelativeToTheConfigurationAndForgottenAsEmpty)
{
    TestConfig config;
    Holder dev(&config);
    ImagePath where = ResolveUnitPath(&dev, "disks\\a.dsk");
    EXPECT_EQ(where.full, config.GetFolder() + "disks/a.dsk");
    EXPECT_EQ(where.shown, "disks\\a.dsk");
    EXPECT_EQ(PrintedImagePath(&dev, where), "disks\\a.dsk");  // the configuration lies in the start folder
    RememberUnitImage(&dev, "HD", 7, where);
    EXPECT_NE(config.ReadValue("Disk1.ini", "HD7"), "");
    ForgetUnitImage(&dev, "HD", 7);
    EXPECT_EQ(config.ReadValue("Disk1.ini", "HD7"), "");
    EXPECT_EQ(UnitKey("MX", 3), "MX3");
}

TEST(MediaUnitsTest, MessagesAreFilledIn)
{
    EXPECT_EQ(FormatTranslated("%s: DY%i attached to [%s] %s\n", "Disk", 1, "a.dsk", ":  Mode: DX-DSK"),
              "Disk: DY1 attached to [a.dsk] :  Mode: DX-DSK\n");
}

}  // namespace
