/*
 * Checks how parameters, states and constants take their value, correct it, tell their listeners
 * and write it back. Parameters and constants load while they are constructed, from the
 * configuration section named after the owner or from the class file; a state waits for Load().
 * Setting a value runs the links, and destruction saves what changed, so many tests put the object
 * in an inner block and read the stored text after its end. The fixture gives each test its own
 * configuration object, while the class file lies on disk and is removed before and after.
 */
#include "sorvex/params.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "sorvex/sockets.h"
#include "support/test_config.h"
#include "test_start_folder.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kClass = "ParamTestDevice";

class Device : public ObjectClass {
public:
    // With preset true the device has a Preset parameter, whose value picks the class file section
    // for parameters built later.
    Device(ConfigInterface* config, const char* name, bool preset = false)
        : ObjectClass(config, "device", kClass, name, nullptr, preset)
    {
    }
};

// A device whose states may have "StateLine" sockets.
class LineDevice : public SocketOwnerClass {
public:
    // ObjectClass is initialised here because it is a virtual base and this is the most-derived
    // class. The state takes the device as its owner and adds its sockets to it, which works since
    // bases are complete before members are built.
    LineDevice(ConfigInterface* config, const char* name, int flags)
        : ObjectClass(config, "device", "LineDevice", name, nullptr, false),
          power("Power", false, this, flags, true, false)
    {
    }
    StateVarType power;
};

// Records every link call as "name=value".
struct Recorder {
    std::vector<std::string> calls;
    void OnInt(const char* name, int value) { calls.push_back(std::string(name) + "=" + std::to_string(value)); }
    void OnText(const char* name, const char* value) { calls.push_back(std::string(name) + "=" + value); }
    IntParameterCallback Int() { return MakeCallback<&Recorder::OnInt>(this); }
    TextParameterCallback Text() { return MakeCallback<&Recorder::OnText>(this); }
};

class Params : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestStartFolder();
        classFile_ = std::string(IniFolder()) + kClass + ".ini";
        // A class file left by an earlier run would supply values where a test expects defaults,
        // so it goes before each test as well as after.
        fs::remove(classFile_);
    }
    void TearDown() override { fs::remove(classFile_); }

    // Reads the stored text, not the parameter, so a test sees number base, names and escapes as
    // written. A missing key reads as empty text.
    std::string Value(const char* key, const char* section = "Dev1.ini") { return config_.ReadValue(section, key); }
    std::string ClassValue(const char* key, const char* section = "Main")
    {
        char buf[kIniValueSize];
        IniReadString(classFile_.c_str(), key, buf, section);
        return buf;
    }
    std::string CfgText()
    {
        // Binary mode keeps the bytes unchanged, so comparing two readings shows whether anything
        // at all was written.
        std::ifstream in(config_.GetConfigFile(), std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

    // A fixture member outlives the devices made in the test body, so saves made by their
    // destructors still reach it.
    TestConfig config_;
    std::string classFile_;
};

const ValueName kModes[] = {{0, "None"}, {1, "First"}, {2, "Error"}, {3, "Warning"}, {4, "Any"}};

TEST_F(Params, IntegerValuesAreSnappedOrClamped)
{
    Device dev(&config_, "Dev1");
    // The list is not sorted, and its order matters. The readings fit a rule that takes the first
    // entry not below the value, or the last entry when there is none: 1 gives 5 since 5 comes
    // before 1, 3 gives 5, and 11 gives 10.
    const int list[] = {5, 1, 10};
    IntegerParameter listed("Listed", "", &dev, 5, list, 0, kModeRuntime, false);
    IntegerParameter named("Named", "", &dev, 0, 0, 0, kModes, 0, kModeRuntime, false);
    IntegerParameter ranged("Ranged", "", &dev, 20, 14, 36, {}, 0, kModeRuntime, false);
    // Limits of 0 and 0 with no list or names leave the value unbounded, so -99 and 1 << 30 pass
    // unchanged.
    IntegerParameter free("Free", "", &dev, 0, 0, 0, {}, 0, kModeRuntime, false);
    const struct {
        IntegerParameter* p;
        int set, read;
    } cases[] = {
        {&listed, 3, 5}, {&listed, 1, 5},   {&listed, 10, 10}, {&listed, 11, 10}, {&named, 7, 4},
        {&named, -2, 0}, {&ranged, 40, 36}, {&ranged, 3, 14},  {&free, -99, -99}, {&free, 1 << 30, 1 << 30},
    };
    for (const auto& c : cases) {
        c.p->SetValue(c.set);
        EXPECT_EQ(c.p->GetValue(), c.read) << c.p->GetName() << " " << c.set;
    }
    EXPECT_EQ(named.GetAllowedValues(), (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(dev.FindParameter(kIntegerParameterKind, "Ranged"), &ranged);
}

TEST_F(Params, LoadCorrectsTheFileAndSavesOnlyChanges)
{
    config_.WriteValue("Dev1.ini", "FontSize", "40");
    {
        Device dev(&config_, "Dev1");
        IntegerParameter size("FontSize", "", &dev, 20, 14, 36, {}, 0, kModeConfig, false);
        EXPECT_TRUE(size.IsLoaded());
        EXPECT_EQ(size.GetValue(), 36);
        // The clamped 36 is written back at load, so the file and the object agree before any
        // SetValue().
        EXPECT_EQ(Value("FontSize"), "36");
        IntegerParameter addr("Addr", "", &dev, 0177560, 0, 0, {}, kFormatOctal, kModeConfig, false);
        EXPECT_EQ(Value("Addr"), "0177560");               // a missing key gets its default at once
        config_.WriteValue("Dev1.ini", "FontSize", "30");  // changed behind its back: not saved over
        size.SetValue(20);
        // The value ends where it was when loaded, 36, so the destructor has no change to save and
        // the outside edit to 30 survives.
        size.SetValue(36);
    }
    EXPECT_EQ(Value("FontSize"), "30");
    {
        Device dev(&config_, "Dev1");
        IntegerParameter size("FontSize", "", &dev, 20, 14, 36, {}, kFormatHex, kModeConfig, false);
        // The stored decimal 30 loads in spite of the hex format; the format shapes the saved
        // text, where 33 becomes 0x21.
        size.SetValue(33);
    }
    EXPECT_EQ(Value("FontSize"), "0x21");
}

TEST_F(Params, ValueNamesAreSavedAsNames)
{
    {
        Device dev(&config_, "Dev1");
        IntegerParameter mode("ActivationMode", "", &dev, 1, 0, 0, kModes, 0, kModeConfig, false);
        EXPECT_EQ(Value("ActivationMode"), "First");
        mode.SetValue(2);
    }
    EXPECT_EQ(Value("ActivationMode"), "Error");
    Device dev(&config_, "Dev1");
    IntegerParameter mode("ActivationMode", "", &dev, 1, 0, 0, kModes, 0, kModeConfig, false);
    EXPECT_EQ(mode.GetValue(), 2);
}

TEST_F(Params, PrefixFormsTheKeyNotTheRegistryName)
{
    // The stored text has outer quotes and an octal escape: \033 becomes the escape character and
    // the quotes are dropped, which leaves three characters.
    config_.WriteValue("Dev1.ini", "ANSI_STR_FOR_KEY[F1]", "\"\\033OP\"");
    Device dev(&config_, "Dev1");
    StringParameter f1("F1", "ANSI_STR_FOR_KEY", &dev, "", kModeConfig, false);
    EXPECT_EQ(f1.GetKey(), "ANSI_STR_FOR_KEY[F1]");
    EXPECT_STREQ(f1.GetValue(), "\x1bOP");
    EXPECT_EQ(dev.FindParameter(kStringParameterKind, "F1"), &f1);
}

TEST_F(Params, TextIsStoredEscaped)
{
    {
        Device dev(&config_, "Dev1");
        StringParameter text("Greeting", "", &dev, "hi\n", kModeConfig, false);
        EXPECT_STREQ(text.GetValue(), "hi\n");
        // A newline is stored as \012 and a double quote as \042, so the value stays on one line
        // and an inner quote cannot be taken for a closing one.
        EXPECT_EQ(Value("Greeting"), "hi\\012");
        text.SetValue("say \"x\"");
    }
    EXPECT_EQ(Value("Greeting"), "say \\042x\\042");
}

TEST_F(Params, LinksRunInAliasOrderAndOnlyOnChange)
{
    config_.SetConfigNotLoaded(true);
    Device dev(&config_, "Dev1");
    IntegerParameter p("Speed", "", &dev, 7, 0, 0, {}, 0, kModeConfig, false);
    EXPECT_FALSE(p.IsLoaded());
    Recorder b, a;
    p.Link("b", b.Int(), true);  // not loaded: not called now
    p.Link("a", a.Int(), false);
    EXPECT_TRUE(b.calls.empty());
    p.SetValue(7);  // before the first Load every SetValue notifies
    EXPECT_EQ(a.calls, std::vector<std::string>{"Speed=7"});
    EXPECT_EQ(b.calls, std::vector<std::string>{"Speed=7"});

    config_.SetConfigNotLoaded(false);
    config_.WriteValue("Dev1.ini", "Speed", "9");
    // Load() itself runs the links when it brings a new value, here 9 in place of 7, and from then
    // on equal values are silent.
    p.Load();
    EXPECT_EQ(a.calls.back(), "Speed=9");
    EXPECT_EQ(b.calls.back(), "Speed=9");
    p.SetValue(9);  // loaded and equal: nothing
    EXPECT_EQ(a.calls.size(), 2u);
    p.Link("a", {}, false);  // removing a link
    p.SetValue(3);
    EXPECT_EQ(a.calls.size(), 2u);
    EXPECT_EQ(b.calls.back(), "Speed=3");
    Recorder now;
    p.Link("now", now.Int(), true);
    EXPECT_EQ(now.calls, std::vector<std::string>{"Speed=3"});
}

// A handler that links a new alias while the links run.
struct Relinker {
    IntegerParameter* p;
    Recorder late;
    // "zz" sorts after "a", the alias being run, so the same walk still reaches the new link and
    // SetValue(8) calls it.
    void OnInt(const char*, int) { p->Link("zz", late.Int(), false); }
};

TEST_F(Params, HandlerMayChangeTheLinks)
{
    Device dev(&config_, "Dev1");
    IntegerParameter p("Speed", "", &dev, 7, 0, 0, {}, 0, kModeRuntime, false);
    Relinker relinker{&p, {}};
    p.Link("a", MakeCallback<&Relinker::OnInt>(&relinker), false);
    p.SetValue(8);
    EXPECT_EQ(relinker.late.calls, std::vector<std::string>{"Speed=8"});  // walked as the map stands
}

TEST_F(Params, FixedParameterNeverTouchesTheFile)
{
    config_.WriteValue("Dev1.ini", "Speed", "9");
    std::string before = CfgText();
    Device dev(&config_, "Dev1");
    {
        // The last argument makes a parameter fixed: it keeps its default 7 although the section
        // holds 9, and SetValue() neither changes it nor runs a link. The immediate call asked for
        // on linking still happens.
        IntegerParameter p("Speed", "", &dev, 7, 0, 0, {}, 0, kModeConfig, true);
        IntegerParameter q("Other", "", &dev, 7, 0, 0, {}, 0, kModeConfig, true);
        EXPECT_EQ(p.GetValue(), 7);
        p.SetValue(3);
        EXPECT_EQ(p.GetValue(), 7);
        Recorder r;
        p.Link("r", r.Int(), true);
        EXPECT_EQ(r.calls, std::vector<std::string>{"Speed=7"});
        p.Link("r2", r.Int(), false);
        p.SetValue(8);
        EXPECT_EQ(r.calls.size(), 1u);
    }
    EXPECT_EQ(CfgText(), before);
}

TEST_F(Params, OwnerWithoutANameNeitherLoadsNorSaves)
{
    // An owner with an empty name would have the section ".ini". The 9 placed there shows that the
    // section is not read, since p keeps 7.
    config_.WriteValue(".ini", "Speed", "9");
    std::string before = CfgText();
    {
        Device probe(&config_, "");
        IntegerParameter p("Speed", "", &probe, 7, 0, 0, {}, 0, kModeConfig, false);
        StringParameter s("Text", "", &probe, "t", kModeConfig, false);
        StateVarType st("Power", false, &probe, 0, false, true);
        EXPECT_EQ(p.GetValue(), 7);
        EXPECT_FALSE(p.IsLoaded());
        // A held state would not load in any case, so it is released first; the failed load is
        // then due to the empty name alone.
        st.SetState(1);
        st.Load();
        EXPECT_FALSE(st.IsLoaded());
    }
    EXPECT_EQ(CfgText(), before);
}

TEST_F(Params, ResetOnlyWhileNoConfigurationIsLoaded)
{
    Device dev(&config_, "Dev1");
    IntegerParameter p("Speed", "", &dev, 7, 0, 0, {}, 0, kModeConfig, false);
    p.SetValue(4);
    p.Reset();
    EXPECT_EQ(p.GetValue(), 4);
    EXPECT_TRUE(p.IsLoaded());
    p.Save();
    config_.SetConfigNotLoaded(true);
    Recorder r;
    p.Link("r", r.Int(), false);
    p.Reset();
    EXPECT_EQ(p.GetValue(), 7);
    EXPECT_FALSE(p.IsLoaded());
    // After Reset() the parameter counts as not loaded, a condition in which even an equal value
    // notifies, so the empty record can only mean that the link is gone.
    p.SetValue(5);
    EXPECT_TRUE(r.calls.empty());  // links are gone
}

TEST_F(Params, BadAliasIsReported)
{
    Device dev(&config_, "Dev1");
    IntegerParameter p("Speed", "", &dev, 7, 0, 0, {}, 0, kModeRuntime, false);
    Recorder r;
    // The alias is the key of a link, so an empty or null one is refused with a printed message:
    // nothing is linked, and the immediate call asked for here is left out too.
    p.Link("", r.Int(), true);
    EXPECT_EQ(config_.GetPrinted(),
              "PROGRAMM ERROR: Bad CallbackAlias in Link() to object[Dev1] IntegerParameter[Speed] !!!\n");
    EXPECT_TRUE(r.calls.empty());
    PathParameter path("Image", "", &dev, "", kModeRuntime, false);
    config_.ClearPrinted();
    path.Link(nullptr, r.Text(), false);
    EXPECT_EQ(config_.GetPrinted(),
              "PROGRAMM ERROR: Bad CallbackAlias in Link() to object[Dev1] PathParameter[Image] !!!\n");
}

TEST_F(Params, PathsAreMadeAbsolute)
{
    const std::string folder = config_.GetMainConfigFolder();
    Device dev(&config_, "Dev1");
    // Backslashes become slashes. A leading slash, a drive letter or a double backslash marks an
    // absolute path; the relative path gets the folder of the main configuration in front, and an
    // empty path stays empty.
    const struct {
        const char* given;
        std::string held;
    } cases[] = {
        {"roms\\boot.rom", folder + "roms/boot.rom"},
        {"/abs/boot.rom", "/abs/boot.rom"},
        {"C:\\zod\\boot.rom", "C:/zod/boot.rom"},
        {"\\\\server\\boot.rom", "//server/boot.rom"},
        {"", ""},
    };
    for (const auto& c : cases) {
        PathParameter p("Rom", "", &dev, c.given, kModeRuntime, false);
        EXPECT_EQ(p.GetValue(), c.held) << c.given;
    }
    {
        PathParameter rom("Rom", "", &dev, "boot.rom", kModeConfig, false);
        EXPECT_EQ(Value("Rom"), "boot.rom");
        EXPECT_EQ(std::string(rom.GetValue()), folder + "boot.rom");
        EXPECT_STREQ(rom.GetShortPath(), "boot.rom");
        rom.SetValue("disks\\rt11.dsk");
    }
    EXPECT_EQ(Value("Rom"), folder + "disks/rt11.dsk");  // this store writes paths as given
}

TEST_F(Params, PerClassValuesAndTheirOverride)
{
    {
        Device dev(&config_, "Dev1");
        IntegerParameter size("FontSize", "", &dev, 20, 14, 36, {}, 0, kModePerClass, false);
        EXPECT_EQ(size.GetValue(), 20);
        EXPECT_EQ(ClassValue("FontSize"), "20");  // written into the class file
        EXPECT_EQ(Value("FontSize"), "");         // never added to the configuration
        // A value changed in one device goes to the configuration, where it overrides the class
        // file; the class file keeps the 20 that other devices of the class would read.
        size.SetValue(30);
    }
    EXPECT_EQ(Value("FontSize"), "30");  // saved into the configuration only
    EXPECT_EQ(ClassValue("FontSize"), "20");

    IniWriteString(classFile_.c_str(), "Baud", "301", "Main");
    const int rates[] = {110, 300, 1200, 9600};
    Device dev(&config_, "Dev1");
    // 301 goes up to 1200, the first rate not below it, though 300 is nearer.
    IntegerParameter baud("Baud", "", &dev, 9600, rates, 0, kModePerClass, false);
    EXPECT_EQ(baud.GetValue(), 1200);
    EXPECT_EQ(ClassValue("Baud"), "1200");  // corrected in the class file
    IntegerParameter size("FontSize", "", &dev, 20, 14, 36, {}, 0, kModePerClass, false);
    EXPECT_EQ(size.GetValue(), 30);  // the configuration's value wins
}

TEST_F(Params, PresetChoosesSectionAndKey)
{
    Device dev(&config_, "Dev1", true);
    StringParameter* preset = dev.GetPresetParameter();
    ASSERT_NE(preset, nullptr);
    EXPECT_EQ(Value("Preset"), "Main");
    // The preset must be set before speed is built, since the section is picked when the value is
    // loaded: speed then reads 5 from Fast.
    preset->SetValue("Fast");
    IniWriteString(classFile_.c_str(), "Speed", "5", "Fast");
    {
        IntegerParameter speed("Speed", "", &dev, 1, 0, 0, {}, 0, kModePerClass, false);
        EXPECT_EQ(speed.GetValue(), 5);
        speed.SetValue(6);
    }
    // Outside Main the preset's name is put before the key, so values of different presets do not
    // overwrite each other in the device's section.
    EXPECT_EQ(Value("Fast:Speed"), "6");
    EXPECT_EQ(Value("Speed"), "");
    IntegerParameter speed("Speed", "", &dev, 1, 0, 0, {}, 0, kModePerClass, false);
    EXPECT_EQ(speed.GetValue(), 6);
    EXPECT_EQ(ClassValue("Speed", "Fast"), "5");
}

class ConfigOwner : public ObjectClass {
public:
    explicit ConfigOwner(ConfigInterface* config) : ObjectClass(config, "config", "Config", "Config", nullptr, false) {}
};

TEST_F(Params, ConfigurationObjectsReadTheirClassFileAtConstruction)
{
    std::string file = std::string(IniFolder()) + "Config.ini";
    IniWriteString(file.c_str(), "Scale", "40", "Main");
    // An object of type "config" takes its values from the class file during construction,
    // corrected as usual (40 becomes 36), yet its parameters still do not count as loaded.
    ConfigOwner owner(&config_);
    IntegerParameter scale("Scale", "", &owner, 20, 14, 36, {}, 0, kModePerClass, false);
    IntegerParameter hex("Hex", "", &owner, 20, 14, 36, {}, kFormatHex, kModePerClass, false);
    StringParameter title("Title", "", &owner, "zv", kModePerClass, false);
    EXPECT_EQ(scale.GetValue(), 36);
    EXPECT_FALSE(scale.IsLoaded());
    EXPECT_EQ(hex.GetValue(), 20);
    EXPECT_STREQ(title.GetValue(), "zv");
    char buf[kIniValueSize];
    EXPECT_EQ(IniReadString(file.c_str(), "Scale", buf, "Main"), 2);
    EXPECT_STREQ(buf, "36");
    // The two defaults are treated differently: after construction Title can be read from the
    // class file, while reading Hex gives 0.
    EXPECT_EQ(IniReadString(file.c_str(), "Hex", buf, "Main"), 0);
    EXPECT_EQ(IniReadString(file.c_str(), "Title", buf, "Main"), 2);
    // TearDown() removes only the ParamTestDevice file, so this one has to go here or it would
    // feed later runs.
    fs::remove(file);
}

// ---------------------------------------------------------------------------------------------

struct StateRecorder {
    std::vector<std::pair<std::string, int>> calls;
    void On(const char* name, int state) { calls.emplace_back(name, state); }
    StateCallback Cb() { return MakeCallback<&StateRecorder::On>(this); }
};

TEST_F(Params, StateSwitchesAndHeldValues)
{
    Device dev(&config_, "Dev1");
    // Constructed with true, the state starts as kHeldOne. ChangeState() cannot move a held state;
    // SetState() can, and it is the way out of the hold.
    StateVarType s("Power", true, &dev, 0, true, false);
    StateRecorder r;
    EXPECT_EQ(s.GetState(), StateVarType::kHeldOne);
    EXPECT_TRUE(s.Link("r", r.Cb(), false, true));
    EXPECT_EQ(r.calls.size(), 1u);  // called at once with the raw state
    EXPECT_EQ(s.ChangeState(0), StateVarType::kHeldOne);
    EXPECT_EQ(s.SetState(0), 0);
    EXPECT_EQ(r.calls.back(), std::make_pair(std::string("Power"), 0));
    EXPECT_EQ(s.SetState(1), 1);
    size_t n = r.calls.size();
    // SetState() reduces 5 to 1 and sees no change, hence no link runs, in contrast to
    // ChangeState() with the same value.
    EXPECT_EQ(s.SetState(5), 1);
    EXPECT_EQ(r.calls.size(), n);
    EXPECT_EQ(s.ChangeState(5), 1);  // 5 differs from 1: the links run once more
    EXPECT_EQ(r.calls.size(), n + 1);
    // Negative input differs between the two calls: ChangeState(-1) leaves 1 in place, whereas
    // SetState(-7) holds the state as kHeldOne. kHeld itself is taken as given.
    EXPECT_EQ(s.ChangeState(-1), 1);
    EXPECT_EQ(s.SetState(-7), StateVarType::kHeldOne);
    EXPECT_EQ(s.SetState(StateVarType::kHeld), StateVarType::kHeld);
    EXPECT_EQ(dev.FindParameter(kStateVarKind, "Power"), &s);
    EXPECT_FALSE(s.Link("", r.Cb(), false, false));
    EXPECT_FALSE(s.Link(nullptr, r.Cb(), false, false));
}

TEST_F(Params, StateLinkQueue)
{
    Device dev(&config_, "Dev1");
    StateVarType s("Power", false, &dev, 0, true, false);
    s.SetState(0);
    StateRecorder first, second, third, front;
    s.Link("x", first.Cb(), false, false);
    // Several links may share an alias. An empty callback clears one of them per call, so second
    // stays linked and is called once.
    s.Link("x", second.Cb(), false, false);
    EXPECT_TRUE(s.Link("x", {}, false, false));  // clears only the first
    s.SetState(1);
    EXPECT_TRUE(first.calls.empty());
    EXPECT_EQ(second.calls.size(), 1u);
    s.Link("y", third.Cb(), false, false);  // reuses the cleared entry
    s.Link("f", front.Cb(), true, false);
    std::vector<std::string> order;
    struct Order {
        std::vector<std::string>* order;
        const char* tag;
        void On(const char*, int) { order->push_back(tag); }
    } o1{&order, "o1"}, o2{&order, "o2"};
    // The third argument puts a link at the front of the queue, so o1 runs before o2.
    s.Link("o", MakeCallback<&Order::On>(&o1), true, false);
    s.Link("p", MakeCallback<&Order::On>(&o2), false, false);
    s.SetState(0);
    EXPECT_EQ(order, (std::vector<std::string>{"o1", "o2"}));
    EXPECT_EQ(third.calls.size(), 1u);
    EXPECT_EQ(front.calls.size(), 1u);
}

// A handler that resets its state, dropping every link while they run.
struct Resetter {
    StateVarType* state;
    int calls = 0;
    void On(const char*, int)
    {
        ++calls;
        // Empties the list that the notifying loop is walking; a loop that relied on its old
        // positions would run into dropped links.
        state->Reset();
    }
};

TEST_F(Params, NotifyCopesWithAListResetByAHandler)
{
    config_.SetConfigNotLoaded(true);
    Device dev(&config_, "Dev1");
    StateVarType s("Power", false, &dev, 0, true, false);
    s.SetState(0);
    Resetter resetter{&s};
    StateRecorder after;
    s.Link("a", MakeCallback<&Resetter::On>(&resetter), false, false);
    s.Link("b", after.Cb(), false, false);
    s.Link("c", after.Cb(), false, false);
    s.SetState(1);
    EXPECT_EQ(resetter.calls, 1);
    EXPECT_TRUE(after.calls.empty());
}

TEST_F(Params, StateLoadsAndSavesItsInitialValue)
{
    config_.WriteValue("Dev1.ini", "InitialStateOf[Power]", "1");
    {
        Device dev(&config_, "Dev1");
        StateVarType s("Power", false, &dev, 0, false, true);
        // Load() passes over a held state, so this call brings in nothing; SetState(0) releases
        // the state and the second Load() takes the stored 1.
        s.Load();
        EXPECT_FALSE(s.IsLoaded());  // still held
        s.SetState(0);
        s.Load();
        EXPECT_TRUE(s.IsLoaded());
        EXPECT_EQ(s.GetState(), 1);
        // SaveChangesFor was missing and is added as 1 by the load; with it on, the change to 0
        // below is saved when the block ends.
        EXPECT_EQ(Value("SaveChangesFor[Power]"), "1");
        s.ChangeState(0);
    }
    EXPECT_EQ(Value("InitialStateOf[Power]"), "0");
    config_.WriteValue("Dev1.ini", "SaveChangesFor[Power]", "0");
    {
        Device dev(&config_, "Dev1");
        StateVarType s("Power", false, &dev, 0, false, true);
        s.SetState(1);
        s.Load();
        EXPECT_EQ(s.GetState(), 0);
        // With SaveChangesFor at 0 the state is still loaded and may change, but the stored 0 is
        // kept as the value for the next start.
        s.ChangeState(1);
    }
    EXPECT_EQ(Value("InitialStateOf[Power]"), "0");  // changes not saved
    {
        Device dev(&config_, "Dev1");
        // The fifth argument keeps this state out of the file altogether: neither key is created
        // by loading, changing or destroying it.
        StateVarType s("Timer", false, &dev, 0, true, true);  // not persistent
        s.SetState(1);
        s.Load();
        s.ChangeState(0);
    }
    EXPECT_EQ(Value("InitialStateOf[Timer]"), "");
    EXPECT_EQ(Value("SaveChangesFor[Timer]"), "");
}

TEST_F(Params, StateLinesDriveAnotherState)
{
    LineDevice source(&config_, "Src", StateVarType::kOutputLine);
    LineDevice sink(&config_, "Dst", StateVarType::kInputLine);
    LineDevice late(&config_, "Late", StateVarType::kInputLine);
    ASSERT_NE(source.power.GetOutputLine(), nullptr);
    ASSERT_NE(sink.power.GetInputLine(), nullptr);
    EXPECT_EQ(source.power.GetInputLine(), nullptr);
    EXPECT_STREQ(sink.power.GetInputLine()->GetType(), "StateLine");
    EXPECT_STREQ(sink.power.GetInputLine()->GetAlias(), "Power");

    // Connecting passes on the driver's state at once. The source is still held, so the sink reads
    // kHeld; later 1 and 0 arrive as kHeldOne and kHeld, so a driven state remains held while it
    // follows its line.
    ASSERT_EQ(source.power.GetOutputLine()->ConnectTo(sink.power.GetInputLine()), kLinked);
    EXPECT_EQ(sink.power.GetState(), StateVarType::kHeld);
    source.power.SetState(1);
    EXPECT_EQ(sink.power.GetState(), StateVarType::kHeldOne);
    EXPECT_EQ(sink.power.ChangeState(0), StateVarType::kHeldOne);  // held by its line

    ASSERT_EQ(source.power.GetOutputLine()->ConnectTo(late.power.GetInputLine()), kLinked);
    EXPECT_EQ(late.power.GetState(), StateVarType::kHeldOne);  // the current state on connecting
    source.power.SetState(0);
    EXPECT_EQ(sink.power.GetState(), StateVarType::kHeld);
    EXPECT_EQ(late.power.GetState(), StateVarType::kHeld);

    (void)sink.IsInitOK();
    sink.power.CreateLineSockets(StateVarType::kOutputLine);  // too late: no more lines
    EXPECT_EQ(sink.power.GetOutputLine(), nullptr);
}

// ---------------------------------------------------------------------------------------------

TEST_F(Params, ConstantsAreReadOnce)
{
    config_.WriteValue("Dev1.ini", "Vector", "060");
    config_.WriteValue("Dev1.ini", "Fixed", "9");
    Device dev(&config_, "Dev1");
    IntegerConstant vector("Vector", "", &dev, 064, 0, 0, {}, kFormatOctal, kModeConfig, false);
    // A fixed constant ignores the 9 in the file and is not registered, so FindParameter() gives
    // null for it while vector, name and rom can be found.
    IntegerConstant fixed("Fixed", "", &dev, 3, 0, 0, {}, 0, kModeConfig, true);
    IntegerConstant mode("Mode", "", &dev, 3, 0, 0, kModes, 0, kModeConfig, false);
    StringConstant name("Title", "", &dev, "VT52", kModeConfig, false);
    PathConstant rom("Rom", "", &dev, "boot.rom", kModeConfig, false);
    EXPECT_EQ(vector.GetValue(), 060);
    EXPECT_EQ(fixed.GetValue(), 3);
    EXPECT_EQ(dev.FindParameter(kIntegerConstantKind, "Fixed"), nullptr);
    EXPECT_EQ(dev.FindParameter(kIntegerConstantKind, "Vector"), &vector);
    EXPECT_EQ(mode.GetValue(), 3);
    EXPECT_EQ(Value("Mode"), "Warning");
    EXPECT_STREQ(name.GetValue(), "VT52");
    EXPECT_EQ(dev.FindParameter(kStringConstantKind, "Title"), &name);
    EXPECT_EQ(dev.FindParameter(kPathConstantKind, "Rom"), &rom);
    // The default of this path constant is handed out as given, with no folder in front. A
    // relative path read from the class file is made absolute, as the img/a.dsk case in
    // PerClassConstants shows.
    EXPECT_STREQ(rom.GetValue(), "boot.rom");
}

TEST_F(Params, ConstantsOfAnUnnamedObjectKeepTheirDefault)
{
    config_.WriteValue(".ini", "Vector", "060");
    std::string before = CfgText();
    Device probe(&config_, "");
    // Per-class mode would use the class file for a named device. With an empty name nothing is
    // read, registered or written, and the default 064 stands.
    IntegerConstant vector("Vector", "", &probe, 064, 0, 0, {}, kFormatOctal, kModePerClass, false);
    EXPECT_EQ(vector.GetValue(), 064);
    EXPECT_EQ(probe.FindParameter(kIntegerConstantKind, "Vector"), nullptr);
    EXPECT_EQ(CfgText(), before);
    EXPECT_FALSE(fs::exists(classFile_));
}

TEST_F(Params, PerClassConstants)
{
    IniWriteString(classFile_.c_str(), "Size", "99", "Main");
    IniWriteString(classFile_.c_str(), "Image", "img\\a.dsk", "Main");
    Device dev(&config_, "Dev1");
    IntegerConstant size("Size", "", &dev, 20, 14, 36, {}, 0, kModePerClass, false);
    EXPECT_EQ(size.GetValue(), 36);
    EXPECT_EQ(ClassValue("Size"), "36");
    PathConstant image("Image", "", &dev, "", kModePerClass, false);
    EXPECT_EQ(std::string(image.GetValue()), config_.GetMainConfigFolder() + std::string("img/a.dsk"));
    StringConstant text("Text", "", &dev, "abc", kModePerClass, false);
    EXPECT_STREQ(text.GetValue(), "abc");
    EXPECT_EQ(ClassValue("Text"), "abc");  // the quotes come off on reading
}

}  // namespace
