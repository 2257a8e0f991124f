/*
 * Checks how a configuration reads and writes the typed parameters of an object: strings,
 * integers, booleans, escaped text, colours and paths. SetUp writes store.cfg, loads it into
 * config_ and makes dev_, whose values sit in section [Dev.ini]. The tests then load or save
 * through config_ and look into the file with Stored, because a load can also write: a default or
 * a corrected value ends up there. The last two tests load other files into the same config_.
 */
#include "config_fixture.h"

namespace {

class ConfigParamsTest : public ConfigTest {
protected:
    void SetUp() override
    {
        ConfigTest::SetUp();
        config_ = MakeTopLevel();
        file_ = Write("store.cfg", "[Dev.ini]\nEmpty=\nLimited=500\nBaud1=301\nBaud2=20000\nBaud3=50\nBaud4=300\n"
                                   "Escaped=A\\101\\x41\\n\\q\nHexStop=\\x4G\nZero=\\0\n"
                                   "Blanks=255 128 0\nWide=300,0,0\nRom=roms/boot.rom\n");
        ASSERT_TRUE(config_->LoadConfig(file_.c_str()));
        dev_ = std::make_unique<ObjectClass>(config_.get(), "device", "Dev", "Dev", nullptr, false);
    }
    void TearDown() override
    {
        // dev_ was built on a raw pointer to config_, so it goes first.
        dev_.reset();
        config_.reset();
        ConfigTest::TearDown();
    }
    std::string Stored(const char* key) { return Value(file_, "Dev.ini", key); }

    std::unique_ptr<ConfigClass> config_;
    std::unique_ptr<ObjectClass> dev_;
    std::string file_;
};

TEST_F(ConfigParamsTest, StringsTreatEmptyAsAbsentAndWriteDefaults)
{
    char buffer[256];
    EXPECT_GT(config_->LoadStringParameter(dev_.get(), "Empty", buffer, "fill"), 0);
    EXPECT_STREQ(buffer, "fill");
    EXPECT_EQ(Stored("Empty"), "fill");
    EXPECT_TRUE(config_->HasParameter(dev_.get(), "Empty"));

    // A null default gives an empty buffer and leaves no key behind, unlike the default of Empty
    // above.
    config_->LoadStringParameter(dev_.get(), "NoDefault", buffer, nullptr);
    EXPECT_STREQ(buffer, "");
    EXPECT_FALSE(config_->HasParameter(dev_.get(), "NoDefault"));
    EXPECT_EQ(Read(file_).find("NoDefault"), std::string::npos);
}

TEST_F(ConfigParamsTest, StringDefaultWithEdgeBlanksReadsBackTheSame)
{
    char buffer[256];
    config_->LoadStringParameter(dev_.get(), "Padded", buffer, "  two blanks ");
    EXPECT_STREQ(buffer, "  two blanks ");
    // 13 is the length without the terminator: 2 blanks, 3 letters, 1 blank, 6 letters, 1 blank.
    // The different default shows that the stored text is used now.
    EXPECT_EQ(config_->LoadStringParameter(dev_.get(), "Padded", buffer, "other"), 13);
    EXPECT_STREQ(buffer, "  two blanks ");
    config_->SaveStringParameter(dev_.get(), "Saved", " x ");
    config_->LoadStringParameter(dev_.get(), "Saved", buffer, "");
    EXPECT_STREQ(buffer, " x ");
}

TEST_F(ConfigParamsTest, IntegersAreLimitedAndSnappedWithTheCorrectionWritten)
{
    // Two limits of 0 mean no limit: 500 stays, and as nothing is corrected the text keeps its
    // decimal form despite kFormatHex. With 1 to 100 it is cut to 100 and rewritten in hex as
    // 0x64.
    EXPECT_EQ(config_->LoadIntParameter(dev_.get(), "Limited", 5, kFormatHex, 0, 0), 500);
    EXPECT_EQ(Stored("Limited"), "500");
    EXPECT_EQ(config_->LoadIntParameter(dev_.get(), "Limited", 5, kFormatHex, 1, 100), 100);
    EXPECT_EQ(Stored("Limited"), "0x64");
    EXPECT_EQ(config_->LoadIntParameter(dev_.get(), "Missing", 7, kFormatOctal, 1, 100), 7);
    EXPECT_EQ(Stored("Missing"), "07");

    // A value missing from the table moves up to the next listed one, not to the nearest: 301
    // gives 1200 although 300 is closer. Above the table the last entry holds, so 20000 gives
    // 9600.
    const int bauds[] = {110, 300, 1200, 9600};
    const struct {
        const char* key;
        int expected;
        const char* stored;
    } cases[] = {{"Baud1", 1200, "1200"}, {"Baud2", 9600, "9600"}, {"Baud3", 110, "110"}, {"Baud4", 300, "300"}};
    for (const auto& c : cases) {
        EXPECT_EQ(config_->LoadListedIntParameter(dev_.get(), c.key, 9600, kFormatUnsigned, bauds, 4), c.expected)
            << c.key;
        EXPECT_EQ(Stored(c.key), c.stored) << c.key;
    }
    EXPECT_TRUE(config_->LoadBoolParameter(dev_.get(), "Flag", true));
    EXPECT_EQ(Stored("Flag"), "1");
}

TEST_F(ConfigParamsTest, NamedIntegersReadNamesAndNumbers)
{
    const std::vector<ValueName> names = {{0, "None"}, {1, "First"}, {4, "Any"}};
    EXPECT_EQ(config_->LoadNamedIntParameter(dev_.get(), "Mode", 4, kFormatUnsigned, &names), 4);
    EXPECT_EQ(Stored("Mode"), "Any");
    config_->SaveStringParameter(dev_.get(), "Mode", "First");
    EXPECT_EQ(config_->LoadNamedIntParameter(dev_.get(), "Mode", 4, kFormatUnsigned, &names), 1);
    // 3 has no name in the list, so the load falls back to the default 4 and writes its name over
    // the number.
    config_->SaveIntParameter(dev_.get(), "Mode", 3, kFormatUnsigned);
    EXPECT_EQ(config_->LoadNamedIntParameter(dev_.get(), "Mode", 4, kFormatUnsigned, &names), 4);
    EXPECT_EQ(Stored("Mode"), "Any");
}

TEST_F(ConfigParamsTest, EscapedStringsDecode)
{
    char buffer[256];
    // \101 is octal and \x41 hexadecimal for A, while the backslash of \q just drops out. Hex
    // digits end at the first other character: \x4G is the byte 4 and then G.
    const struct {
        const char* key;
        std::string expected;
    } cases[] = {{"Escaped", "AAA\nq"}, {"HexStop", std::string("\x04") + "G"}, {"Zero", ""}};
    for (const auto& c : cases) {
        config_->LoadEscapedStringParameter(dev_.get(), c.key, buffer, "unused");
        EXPECT_EQ(std::string(buffer), c.expected) << c.key;
    }
    config_->SaveEscapedStringParameter(dev_.get(), "Text", "a\"b\tc");
    EXPECT_EQ(Stored("Text"), "a\\042b\\011c");
    config_->LoadEscapedStringParameter(dev_.get(), "Text", buffer, "");
    EXPECT_STREQ(buffer, "a\"b\tc");
    config_->LoadEscapedStringParameter(dev_.get(), "Fresh", buffer, "x\ty");
    EXPECT_STREQ(buffer, "x\ty");
}

TEST_F(ConfigParamsTest, ColoursCombineTheirNumbers)
{
    // The first number is the lowest byte: 255 + 128 * 256 = 0x0080FF. Numbers are not cut to a
    // byte, so 300 stays 300 and reaches into the second one.
    EXPECT_EQ(config_->LoadColorParameter(dev_.get(), "Blanks", 0), 0x0080FFu);
    EXPECT_EQ(config_->LoadColorParameter(dev_.get(), "Wide", 0), 300u);
    EXPECT_EQ(config_->LoadColorParameter(dev_.get(), "NewColour", 0x0A0B0C), 0x0A0B0Cu);
    EXPECT_EQ(Stored("NewColour"), "12,11,10");
}

TEST_F(ConfigParamsTest, PathsAreRelativeToTheConfigurationFolder)
{
    char buffer[1024];
    config_->LoadPathParameter(dev_.get(), "Rom", buffer, "");
    EXPECT_EQ(std::string(buffer), folder_ + "roms/boot.rom");
    config_->LoadPathParameter(dev_.get(), "Abs", buffer, "/var/x.rom");
    EXPECT_STREQ(buffer, "/var/x.rom");

    // The folder in capitals must still be recognised as the prefix, so the comparison has to
    // ignore case.
    std::string upper = folder_;
    for (char& c : upper)
        c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    config_->SavePathParameter(dev_.get(), "Rom", (upper + "disks/a.dsk").c_str());
    EXPECT_EQ(Stored("Rom"), "disks/a.dsk");
    config_->SavePathParameter(dev_.get(), "Other", "/elsewhere/b.dsk");
    EXPECT_EQ(Stored("Other"), "/elsewhere/b.dsk");
}

TEST_F(ConfigParamsTest, ProgramFolderIsStrippedOnlyWhenTheConfigurationLivesThere)
{
    const std::string inStart = StartFolder() + "x/y.rom";
    const char* path = inStart.c_str();
    EXPECT_STREQ(config_->StripProgramFolder(&path), inStart.c_str());  // the folder is the test's own

    const std::string top = StartFolder() + "top.cfg";
    std::ofstream(top) << "";
    ASSERT_TRUE(config_->LoadConfig(top.c_str()));
    path = inStart.c_str();
    EXPECT_STREQ(config_->StripProgramFolder(&path), "x/y.rom");
    std::filesystem::remove(top);
}

TEST_F(ConfigParamsTest, NestedConfigurationKeepsObjectValuesInTheParentFile)
{
    const std::string sub = Write("sub.cfg", "[Lamp.ini]\nColor_RGB=1,2,3\n");
    const std::string parent = Write("parent.cfg", "[objects]\nSub = " + sub + "\n");
    ASSERT_TRUE(config_->LoadConfig(parent.c_str()));
    auto* nested = static_cast<ConfigClass*>(config_->GetNestedConfigs().at(0));
    // lamp is a local on the nested configuration, so it is gone before TearDown destroys config_.
    ObjectClass lamp(nested, "device", "Lamp", "Lamp", nullptr, false);

    EXPECT_EQ(nested->LoadColorParameter(&lamp, "Color_RGB", 0), 0x030201u);
    // The save goes to the parent file, under the nested configuration's name and with the object
    // as part of the key, and sub.cfg keeps 1,2,3. From then on the parent's value wins.
    nested->SaveColorParameter(&lamp, "Color_RGB", 0x060504);
    EXPECT_EQ(Value(parent, "Sub.ini", "Lamp/Color_RGB"), "4,5,6");
    EXPECT_EQ(Value(sub, "Lamp.ini", "Color_RGB"), "1,2,3");
    EXPECT_TRUE(nested->HasColorParameter(&lamp, "Color_RGB"));
    EXPECT_EQ(nested->LoadColorParameter(&lamp, "Color_RGB", 0), 0x060504u);
}

}  // namespace
