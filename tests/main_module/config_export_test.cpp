/*
 * Checks how a configuration exports sockets, states and interfaces of its objects, and what a
 * parent configuration can then reach. The first two tests load a small set of objects, feed
 * single lines to ParseExportLine() and compare both the printed reports, caught from the "Log"
 * output, and the resulting exports. The last two load nested configuration files and follow the
 * links between levels, first while everything is open and then through a close. Report texts are
 * compared character by character in the line tests, so a change of wording in the parser has to
 * be made here as well.
 */
#include "config_fixture.h"
#include "config_test_module.h"

#include <vector>

#include "modules/main_module/TextstreamChannel.h"

namespace {

// The expected reports start with the refused line exactly as it was given, with its spaces and
// direction signs.
std::string Quote(const std::string& line)
{
    return "\nWrong CFG [export] line: '" + line + "'\n";
}
// The column counts from 0: in "Port(socket)[A] > <" the second sign stands at 18, and a lone ")"
// at 0. Reports with a caret end in one newline, those without a caret in two.
std::string Caret(size_t column)
{
    return ".......................:  " + std::string(column, '~') + "^\n";
}

// Port and Port2 have the same type, so their exports can collide; Bus offers an IO socket, states
// and interfaces; W lacks the interface that socket exports need.
const char* const kObjects = "[modules]\n"
                             "Main = Main_module.zv\n"
                             "T = RunTest_module.zv\n"
                             "[objects]\n"
                             "Port = Main:ByteStream\n"
                             "Port2 = Main:ByteStream\n"
                             "Bus = Main:PDP11A16\n"
                             "W = T:Witness\n";

class ConfigExportTest : public ConfigTest {
protected:
    void SetUp() override
    {
        ConfigTest::SetUp();
        RegisterConfigTestModule();
    }
    void TearDown() override
    {
        TakeReleasedWitnesses();
        ConfigTest::TearDown();
    }

    // What the export lines print, one after another, on a loaded configuration.
    std::string Exported(ConfigClass& config, const std::vector<std::string>& lines)
    {
        // Drops what loading printed, so the result holds only the reports of these lines.
        capture_.Clear();
        for (const std::string& line : lines)
            config.ParseExportLine(line.c_str());
        return capture_.Text();
    }
    std::unique_ptr<ConfigClass> LoadedObjects()
    {
        auto config = MakeTopLevel();
        // EXPECT and not ASSERT, because a failing ASSERT returns without a value and this
        // function has to return one.
        EXPECT_TRUE(config->LoadConfig(Write("objects.cfg", kObjects).c_str()));
        return config;
    }
    // The exported sockets as "<owner>:<type>:<direction>".
    static std::vector<std::string> Sockets(ConfigClass& config)
    {
        // Directions appear as -1 for input, 1 for output and 0 for IO, in the order in which the
        // configuration lists the sockets.
        std::vector<std::string> list;
        for (SocketClass* socket : config.GetSockets())
            list.push_back(std::string(socket->GetOwnerObject()->GetName()) + ":" + socket->GetType() + ":" +
                           std::to_string(socket->GetDirection()));
        return list;
    }
};

// The lines are parsed in turn on one configuration. The other two fields are the whole outcome,
// so an unexpected report or an extra export fails the case too.
struct ExportCase {
    std::vector<std::string> lines;
    std::string printed;
    std::vector<std::string> sockets;
};

TEST_F(ConfigExportTest, LinesReportsAndExportedSockets)
{
    // An arrow is read from the object's side: "Port >" and "< Port" export the output, "Port <"
    // and "> Port" the input. No sign means both, like "<=>", and "&" means IO. Spaces are dropped
    // even inside names, and ";" starts a comment. Each direction is decided for itself: once
    // Port's output is exported, the unsigned Port2 line is reported for its output but still
    // exports its input.
    const std::vector<ExportCase> cases = {
        {{"Port(socket){ByteStream}"}, "", {"Port:ByteStream:-1", "Port:ByteStream:1"}},
        {{"Port(socket){ByteStream} >"}, "", {"Port:ByteStream:1"}},
        {{"> Port(socket){ByteStream}"}, "", {"Port:ByteStream:-1"}},
        {{"Port(socket){ByteStream} <"}, "", {"Port:ByteStream:-1"}},
        {{"< Port(socket){ByteStream}"}, "", {"Port:ByteStream:1"}},
        {{"Port(socket){ByteStream} <=>"}, "", {"Port:ByteStream:-1", "Port:ByteStream:1"}},
        {{"Bus(socket){PDP11A16} &"}, "", {"Bus:PDP11A16:0"}},
        {{"P o r t (socket) { Byte Stream } > ; ignored"}, "", {"Port:ByteStream:1"}},
        // The same socket twice from the same object is listed once, silently.
        {{"Port(socket){ByteStream} >", "Port(socket){ByteStream} >"}, "", {"Port:ByteStream:1"}},
        {{"Port(socket){ByteStream} >", "Port2(socket){ByteStream}"},
         Quote("Port2(socket){ByteStream}") +
             "Config ERROR: Socket with: Type: {ByteStream} ; Alias: [] ; Direction: 'Output' is already exported "
             "by Object [Port] !!!\n\n",
         {"Port:ByteStream:1", "Port2:ByteStream:-1"}},
        {{"Port(socket){ByteStream} &"},
         Quote("Port(socket){ByteStream} &") +
             "Config ERROR: Object [Port] does not have specified socket: Type: {ByteStream} ; Alias: [] ; Direction: "
             "IO !!!\n\n",
         {}},
        {{"Port(socket)[In] <>"},
         Quote("Port(socket)[In] <>") +
             "Config ERROR: Object [Port] does not have specified socket: Alias: [In] ; Direction: Input or Output "
             "!!!\n\n",
         {}},
        {{"W(socket)"},
         Quote("W(socket)") + "Config ERROR: Object [W] has no interface of type [SocketOwnerInterface] !!!\n\n",
         {}},
        {{"Port(socket)[A] > <"},
         Quote("Port(socket)[A] > <") + Caret(18) + "Config ERROR: Superfluous direction sign: '<' !!!\n",
         {}},
        {{"Port(socket){ByteStream}]"},
         Quote("Port(socket){ByteStream}]") + Caret(24) + "Config ERROR: Closing bracket ']' without open !!!\n",
         {}},
        {{")"}, Quote(")") + Caret(0) + "Config ERROR: Closing bracket ')' without open !!!\n", {}},
        {{"(socket){ByteStream}"},
         Quote("(socket){ByteStream}") + "Config ERROR: Object Alias is not specified !!!\n\n",
         {}},
        {{"Nope(socket)"}, Quote("Nope(socket)") + "Config ERROR: Object with Alias [Nope] doesn't exist !!!\n\n", {}},
        {{"Port(thing)"}, Quote("Port(thing)") + "Config ERROR: Unknown export entity: 'thing' !!!\n\n", {}},
        {{"Port"}, Quote("Port") + "Config ERROR: Unknown export entity: '' !!!\n\n", {}},
    };
    for (const ExportCase& c : cases) {
        // Each case gets a fresh configuration, since exports add up and one case could make the
        // next collide.
        auto config = LoadedObjects();
        EXPECT_EQ(Exported(*config, c.lines), c.printed) << c.lines.back();
        EXPECT_EQ(Sockets(*config), c.sockets) << c.lines.back();
    }
}

TEST_F(ConfigExportTest, StateAndInterfaceLines)
{
    auto config = LoadedObjects();
    // The type alone gets the line refused, although Bus does have a Power state.
    EXPECT_EQ(Exported(*config, {"Bus(state){Line}[Power]"}),
              Quote("Bus(state){Line}[Power]") + "Config ERROR: Type {Line} is forbidden in state export !!!\n\n");
    EXPECT_EQ(Exported(*config, {"Bus(state)[Power] >"}),
              Quote("Bus(state)[Power] >") + Caret(18) + "Config ERROR: Superfluous direction sign: '>' !!!\n");
    EXPECT_EQ(Exported(*config, {"Bus(state)"}),
              Quote("Bus(state)") + "Config ERROR: Alias of exported state not specified !!!\n\n");
    EXPECT_EQ(Exported(*config, {"Bus(state)[Nope]"}),
              Quote("Bus(state)[Nope]") + "Config ERROR: Object 'Bus' has no [Nope] state !!!\n\n");
    // Only the second line is reported. This also shows that the refused lines above left no
    // export of Power behind, or the first line would be a duplicate as well.
    EXPECT_EQ(Exported(*config, {"Bus(state)[Power]", "Bus(state)[Power]"}),
              Quote("Bus(state)[Power]") + "Config ERROR: State [Power] is already exported from object 'Bus' !!!\n\n");
    // Both lookups give the same variable, not a copy, so a change made through one is seen
    // through the other.
    EXPECT_EQ(config->FindParameter(kStateVarKind, "Power"),
              config->FindObject("Bus")->FindParameter(kStateVarKind, "Power"));

    EXPECT_EQ(Exported(*config, {"Bus(interface){X}[BusInterface]"}),
              Quote("Bus(interface){X}[BusInterface]") +
                  "Config ERROR: Type {X} is forbidden in interface export !!!\n\n");
    EXPECT_EQ(Exported(*config, {"< Bus(interface)[BusInterface]"}),
              Quote("< Bus(interface)[BusInterface]") + Caret(0) +
                  "Config ERROR: Superfluous direction sign: '<' !!!\n");
    EXPECT_EQ(Exported(*config, {"Bus(interface)"}),
              Quote("Bus(interface)") + "Config ERROR: Class name of exported interface not specified !!!\n\n");
    EXPECT_EQ(Exported(*config, {"Bus(interface)[Nope]"}),
              Quote("Bus(interface)[Nope]") + "Config ERROR: Object 'Bus' has no [Nope] interface !!!\n\n");
    // The duplicate is found although another export came in between.
    EXPECT_EQ(Exported(*config, {"Bus(interface)[BusInterface]", "Port(interface)[SocketOwnerInterface]",
                                 "Bus(interface)[BusInterface]"}),
              Quote("Bus(interface)[BusInterface]") +
                  "Config ERROR: Interface [BusInterface] is already exported from object 'Bus' !!!\n\n");
    EXPECT_EQ(config->FindInterface("BusInterface"), config->FindObject("Bus")->FindInterface("BusInterface"));
    EXPECT_EQ(config->FindInterface("SocketOwnerInterface"),
              config->FindObject("Port")->FindInterface("SocketOwnerInterface"));

    // Every report stamps the error time; a close forgets the exports.
    EXPECT_NE(config->GetLastErrorTime(), 0u);
    config->CloseConfig();
    EXPECT_TRUE(config->GetSockets().empty());
    // Power was found here only through its export; the configuration has no state of that name
    // itself.
    EXPECT_EQ(config->FindParameter(kStateVarKind, "Power"), nullptr);
    EXPECT_EQ(config->FindInterface("BusInterface"), nullptr);
}

// The parent sees a loaded nested configuration only through its exports: sockets are the inner
// objects' own, linked directly; exported states and interfaces are found first.
TEST_F(ConfigExportTest, ParentLinksAndLooksUpThroughTheExports)
{
    // The files are written from the inside out, because loading the parent loads the ones it
    // names. In a line, Config stands for the configuration that the file describes, so
    // Config(state)[Log] exports its own state, while Pause comes from its Bus.
    Write("grand.cfg", "[modules]\nMain = Main_module.zv\n[objects]\nChan = Main:TextStream\nBus = Main:PDP11A16\n"
                       "[export]\nChan(socket){TextStream} >\nBus(state)[Pause]\nConfig(state)[Log]\n");
    // Chan is linked here but not exported, which the parent's links must respect. The Grand lines
    // try to pass on what grand.cfg exports, one level further up.
    Write("inner.cfg", "[modules]\nMain = Main_module.zv\n[objects]\nChan = Main:TextStream\nPort = Main:ByteStream\n"
                       "Bus = Main:PDP11A16\nGrand = " +
                           folder_ +
                           "grand.cfg\n"
                           "[links]\nConfig[Log] > Chan\n"
                           "[export]\nPort(socket){ByteStream} >\nGrand(socket){TextStream} >\nGrand(state)[Pause]\n"
                           "Grand(state)[Log]\nBus(interface)[AbstractBusInterface]\n");
    auto config = MakeTopLevel();
    // "Sink < Nested" can draw on the outputs that inner.cfg exports, while "Sink > Nested" would
    // need an exported input, and there is none.
    ASSERT_TRUE(config->LoadConfig(Write("parent.cfg", "[modules]\nMain = Main_module.zv\n[objects]\n"
                                                       "Nested = " +
                                                           folder_ +
                                                           "inner.cfg\n"
                                                           "Sink = Main:TextStream\n"
                                                           "[links]\nSink < Nested\nSink > Nested\n")
                                       .c_str()));
    // ObjectClass is a virtual base, so the way down from it needs dynamic_cast, which also gives
    // null if the name belongs to an object of another class.
    auto* nested = dynamic_cast<ConfigClass*>(config->FindObject("Nested"));
    ASSERT_NE(nested, nullptr);
    auto* grand = dynamic_cast<ConfigClass*>(nested->FindObject("Grand"));
    ASSERT_NE(grand, nullptr);
    auto* sink = dynamic_cast<TextstreamChannelClass*>(config->FindObject("Sink"));
    auto* innerChan = dynamic_cast<TextstreamChannelClass*>(nested->FindObject("Chan"));
    auto* grandChan = dynamic_cast<TextstreamChannelClass*>(grand->FindObject("Chan"));

    // The grandchild's output, passed on by the middle, is linked to the sink itself; the byte output
    // is offered too and refused without a report; the unexported text output is not offered.
    EXPECT_TRUE(grandChan->GetOutput()->HasPeer(sink->GetInput()));
    EXPECT_FALSE(innerChan->GetOutput()->HasPeer(sink->GetInput()));
    EXPECT_EQ(capture_.Text().find("could not be connected"), std::string::npos) << capture_.Text();
    // The nested configuration's own sockets are not offered: "Sink > Nested" finds no input.
    EXPECT_NE(capture_.Text().find("Config ERROR: Object [Nested] does not have specified socket: Alias: [] ; "
                                   "Direction: Input !!!\n"),
              std::string::npos)
        << capture_.Text();
    // Its own [links] named its own "Log" output while it was loading.
    EXPECT_TRUE(innerChan->GetInput()->GetPeerCount() == 1);

    // A state the grandchild exports is not exported again by the middle; its own is.
    EXPECT_EQ(nested->FindParameter(kStateVarKind, "Pause"), nullptr);
    // The qualified call skips the override that looks at exports first, so it gives the
    // configuration's own variable.
    GlobalClass* grandLog = grand->ObjectClass::FindParameter(kStateVarKind, "Log");
    EXPECT_EQ(nested->FindParameter(kStateVarKind, "Log"), grandLog);
    // The nested configuration has a Log of its own, but the exported one of the same name hides
    // it from a plain lookup.
    EXPECT_NE(nested->ObjectClass::FindParameter(kStateVarKind, "Log"), grandLog);
    ASSERT_NE(nested->GetParameterMap(kStateVarKind), nullptr);
    // Log is the single entry, since the line for Pause was refused.
    EXPECT_EQ(nested->GetParameterMap(kStateVarKind)->size(), 1u);
    // A kind without exports gives null and not an empty map, so a caller has to check before
    // using it.
    EXPECT_EQ(nested->GetParameterMap(kIntegerParameterKind), nullptr);
    EXPECT_EQ(nested->FindInterface("AbstractBusInterface"),
              nested->FindObject("Bus")->FindInterface("AbstractBusInterface"));
    // No export has this name, so the lookup falls back on the configuration's own interface. The
    // cast goes through ConfigInterface to pick the InterfaceClass part to compare with.
    EXPECT_EQ(nested->FindInterface("ConfigInterface"),
              static_cast<InterfaceClass*>(static_cast<ConfigInterface*>(nested)));
}

// The inputs a nested configuration exports of its own are linked to objects of the parent; when the
// nested configuration goes, those links go on both sides.
TEST_F(ConfigExportTest, ParentSocketsLinkedToANestedConfigurationsOwnInputsAreUnlinkedWhenItCloses)
{
    // Both lines export sockets of the nested configuration itself, not of an object inside it;
    // the sign on the second limits it to the input.
    Write("inner.cfg", "[modules]\nMain = Main_module.zv\n[export]\nConfig(socket){TextStream}\n"
                       "Config(socket){ByteStream} <\n");
    auto config = MakeTopLevel();
    ASSERT_TRUE(config->LoadConfig(Write("outer.cfg", "[modules]\nMain = Main_module.zv\n[objects]\n"
                                                      "Nested = " +
                                                          folder_ +
                                                          "inner.cfg\n"
                                                          "Text = Main:TextStream\nBytes = Main:ByteStream\n"
                                                          "[links]\nText > Nested\nBytes > Nested\n"
                                                          "Config[Log] > Nested\n")
                                       .c_str()));
    auto* text = dynamic_cast<TextstreamChannelClass*>(config->FindObject("Text"));
    ASSERT_NE(text, nullptr);
    // The one peer is the text input that inner.cfg exports.
    ASSERT_EQ(text->GetOutput()->GetPeerCount(), 1u);
    SocketClass* log = nullptr;
    // The search goes through the configuration's own sockets, because GetSockets() lists exported
    // ones and outer.cfg exports none.
    for (SocketClass* own : config->GetOwnSockets())
        if (std::string(own->GetAlias()) == "Log")
            log = own;
    ASSERT_NE(log, nullptr);
    ASSERT_EQ(log->GetPeerCount(), 2u);  // the capture and the nested configuration's input
    // "Nested" goes before "Text" and "Bytes", whose sockets then tell their peers; the closing
    // message goes out of "Log" after it.
    config->CloseConfig();
    // Down from 2 to 1: the nested input is gone, and the capture stays linked, which is how the
    // closing text checked below still arrives.
    EXPECT_EQ(log->GetPeerCount(), 1u);
    EXPECT_NE(capture_.Text().find("Config Closed.."), std::string::npos) << capture_.Text();
}

}  // namespace
