/*
 * Checks the helpers that tie a device's units to image files named in its configuration, and the
 * messages printed about them. A unit's key is a prefix plus its number, such as DY1, in the ini
 * file named after the device. The stored path goes through ResolveUnitPath to get the full one,
 * and TestConfig collects what is printed for comparison.
 */
#include "modules/dsk_module/media_units.h"
#include "sorvex/string_format.h"
#include "support/test_config.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/stat.h>

#include <filesystem>

#include <vector>

namespace {

// The least device the helpers accept. Its name Disk1 selects "Disk1.ini" and begins the messages.
class Holder : public ObjectClass {
public:
    Holder(ConfigInterface* config) : ObjectClass(config, "device", "DY", "Disk1", nullptr, false) {}
};

TEST(MediaUnitsTest, ConfiguredImagesAreAttachedBetweenEmptyLines)
{
    TestConfig config;
    Holder dev(&config);
    // Of the two units only DY1 has a key, so the callback runs once, with unit 1 and the path as
    // configured.
    config.WriteValue("Disk1.ini", "DY1", "b.dsk");
    std::vector<std::pair<int, std::string>> calls;
    AttachConfiguredImages(&dev, "DY", 2, [&](int unit, const char* path) {
        calls.emplace_back(unit, path);
        // The callback prints its own line, so the expected text shows one empty line before it
        // and one after.
        dev.Print("attached\n");
        return true;
    });
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].first, 1);
    EXPECT_EQ(ResolveUnitPath(&dev, calls[0].second.c_str()).full, config.GetFolder() + "b.dsk");
    EXPECT_EQ(config.GetPrinted(), "\nattached\n\n");

    config.ClearPrinted();
    Holder none(&config);
    // No DX key is set, so not even the empty lines are printed.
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

// What a path names instead of an image file, said instead of "not found".
TEST(MediaUnitsTest, AnImageThatIsNoFileIsCalledWhatItIs)
{
    TestConfig config;
    const std::string folder = config.GetFolder();
    std::filesystem::create_directory(folder + "folder.dsk");
    ASSERT_EQ(mkfifo((folder + "fifo.dsk").c_str(), 0600), 0);
    // The link is followed: the message names the device behind it, not the link.
    ASSERT_EQ(symlink("/dev/zero", (folder + "zero.dsk").c_str()), 0);
    // The target is relative and therefore looked up beside the link, where no such file exists.
    ASSERT_EQ(symlink(("nowhere.dsk"), (folder + "dangling.dsk").c_str()), 0);
    // The kind only fills in the message and need not match the extension, as the FIFO case with
    // TRK shows.
    struct Case {
        const char* path;
        const char* kind;
        std::string message;
    } cases[] = {
        {"missing.dsk", "DSK", "Disk1: DSK image file  [missing.dsk] not found !!!\n"},
        {"missing.trk", "TRK", "Disk1: TRK image file  [missing.trk] not found !!!\n"},
        {"folder.dsk", "DSK", "Disk1: DSK image file  [folder.dsk] is a folder !!!\n"},
        {"fifo.dsk", "TRK", "Disk1: TRK image file  [fifo.dsk] is a FIFO !!!\n"},
        {"zero.dsk", "DSK", "Disk1: DSK image file  [zero.dsk] is a device !!!\n"},
        {"dangling.dsk", "DSK", "Disk1: DSK image file  [dangling.dsk] is a symbolic link to nothing !!!\n"},
    };
    Holder owner(&config);
    for (const Case& c : cases)
        EXPECT_EQ(MissingImageMessage(&owner, c.kind, c.path, folder + c.path), c.message) << c.path;
}

}  // namespace
