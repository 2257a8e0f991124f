/*
 * Feeds link and attach statements to a LinkStatements parser and compares the links made, the
 * objects attached, the text printed and the returned error flag with tables of expected values.
 * LinksWorld builds a fixed set of Node objects and hands the parser a lookup into them, so these
 * cases need no configuration file. Each table row parses one line in a fresh world; links are
 * read back from the sockets' peer lists and attachments from a log shared by the nodes. Printed
 * text is cleared before the parse, so only the statement's reports are compared. The last fixture
 * loads a real configuration.
 */
#include "modules/main_module/config_links.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "config_fixture.h"
#include "modules/main_module/TextstreamChannel.h"
#include "sorvex/sockets.h"
#include "support/test_config.h"

namespace {

// An object whose sockets and attach points the tests give it. Sockets carry labels, so that the
// links made can be written as "A.out>B.in" (output to input) and "A.io&B.io" (both ways).
class Node : public ToolClass {
public:
    // The log is borrowed, not owned: it has to outlive the last attach call made on this node.
    Node(ConfigInterface* config, const char* name, std::vector<std::string>* attachLog)
        : ObjectClass(config, "tool", "Node", name, nullptr, false), attachLog_(attachLog)
    {
    }

    Node& Input(const char* label, const char* type = "TextStream", const char* alias = "")
    {
        auto* s = new Input_SocketClass("stream", type, alias, this, ReceiverCallback());
        // The check sits on inputs only, so a refusal code set on a node stops links into it and
        // leaves its outputs alone.
        s->AddConnectCheck(MakeCallback<&Node::Check>(this));
        return Keep(s, label);
    }
    Node& Output(const char* label, const char* type = "TextStream", const char* alias = "")
    {
        return Keep(new Output_SocketClass("stream", type, alias, this), label);
    }
    Node& BothWays(const char* label, const char* type = "ByteStream", const char* alias = "")
    {
        return Keep(new IO_SocketClass("stream", type, alias, this, ReceiverCallback()), label);
    }
    // An attach point that accepts (or refuses with the error text "Busy") and logs "alias/type:object".
    Node& AttachPointFor(const char* alias, const char* type, bool accept = true)
    {
        // Whether the point accepts is settled here by the callback chosen, not when an object is
        // attached.
        AddAttachPoint({alias, type, accept ? MakeCallback<&Node::Accept>(this) : MakeCallback<&Node::Refuse>(this)});
        pointNames_.push_back(std::string(alias) + "/" + type);
        return *this;
    }
    // Makes the node pose as one built with another generation of the socket interface. "Old" is
    // given 2, and the "Old > A" case expects the report on incompatible generations and no link.
    void SetInterfaceGeneration(unsigned generation) { SocketOwnerInterface::generation_ = generation; }

    // Searches by address, so it answers "?" for a socket that belongs to another node; Links()
    // looks up the owner first and asks that one.
    std::string LabelOf(SocketClass* socket) const
    {
        for (const auto& [s, label] : sockets_)
            if (s.get() == socket)
                return std::string(GetName()) + "." + label;
        return "?";
    }
    const std::vector<std::pair<std::unique_ptr<SocketClass>, std::string>>& Sockets() const { return sockets_; }

    // Code that Check returns for each link into this node. 0 lets the link through; other values
    // refuse it.
    int refusal = 0;

private:
    // Takes ownership of the raw socket pointer and returns the node, so that the calls adding
    // sockets can be chained.
    Node& Keep(SocketClass* socket, const char* label)
    {
        sockets_.emplace_back(socket, label);
        return *this;
    }
    int Check(SocketClass*, SocketClass*)
    {
        // The text is set for every nonzero code, but ReasonForEveryRefusalCode expects to see it
        // printed for 999 only; the other codes there have a reason of their own or an empty one.
        if (refusal != 0)
            SetErrorText("refused by check");
        return refusal;
    }
    bool Accept(ObjectClass* object)
    {
        // The entry names the two objects, root first: "T[Keyboard] + A" logs "T<-A", whichever
        // attach point of T took it.
        attachLog_->push_back(std::string(GetName()) + "<-" + object->GetName());
        return true;
    }
    bool Refuse(ObjectClass*)
    {
        // This text ends the printed report: "Object [A] can't be attached to [Busy]. Busy", where
        // the first Busy is the node's name and the second comes from here.
        SetErrorText("Busy");
        return false;
    }

    std::vector<std::string>* attachLog_;
    std::vector<std::pair<std::unique_ptr<SocketClass>, std::string>> sockets_;
    std::vector<std::string> pointNames_;
};

// An object without sockets.
class Plain : public ObjectClass {
public:
    // Derives from ObjectClass directly and not from ToolClass, so it has no SocketOwnerInterface.
    // The NoSock cases expect that to be reported both for a link root and for a group member.
    Plain(ConfigInterface* config, const char* name) : ObjectClass(config, "tool", "Plain", name, nullptr, false) {}
};

// The objects of a configuration, its object table and the statement parser on its console.
class LinksWorld {
public:
    // The parser's lookup captures this world's address, so a world must stay where it was built
    // and not be copied or moved.
    LinksWorld() : links(config, [this](const std::string& alias) { return Find(alias); })
    {
        // Five nodes alike, enough for chains, groups and nesting. The longer name CPU also serves
        // the "C P U > B" case, where blanks within a name are dropped.
        for (const char* name : {"A", "B", "C", "D", "CPU"})
            Add(name).Output("out").Input("in").BothWays("io").AttachPointFor("", "");
        // The output has an alias, unlike those of the five nodes above: "[Log]" finds a socket on
        // L but none on A.
        Add("L").Output("log", "TextStream", "Log").Input("in");
        // Three inputs differ in alias alone. Linking L.log to M must take "in" (no alias) and
        // "inlog" (same alias) and pass over "inother".
        Add("M")
            .Input("in")
            .Input("inlog", "TextStream", "Log")
            .Input("inother", "TextStream", "Other")
            .Output("dbg", "TextStream", "DebugOut");
        Add("Out").Output("out");
        // The input of the wrong type comes first, so "Out > Two" has to go on after a misfit to
        // reach "tin", and must not report the misfit.
        Add("Two").Input("bin", "ByteStream").Input("tin");
        // Its one input does not fit the TextStream output of Out, so "Out > In" is left without a
        // compatible pair and is reported.
        Add("In").Input("bin", "ByteStream");
        // With a single input, one refusal by the connect check is enough to leave "A > Ref"
        // without a link.
        Add("Ref").Input("in");
        Add("Old").Output("out").Input("in").SetInterfaceGeneration(2);
        // One point has only an alias, one only a type and one both, so that each way of naming a
        // point in a statement has something to match.
        Add("T")
            .AttachPointFor("Keyboard", "")
            .AttachPointFor("", "StatusBar")
            .AttachPointFor("ControlBar", "StatusBar");
        Add("Busy").AttachPointFor("", "", false);
        plain = std::make_unique<Plain>(&config, "NoSock");
    }

    Node& Add(const char* name)
    {
        // The vector holds pointers, so a reference returned here stays valid when later nodes
        // make the vector grow.
        nodes.push_back(std::make_unique<Node>(&config, name, &attached));
        return *nodes.back();
    }
    Node& Get(const char* name)
    {
        for (auto& node : nodes)
            if (std::string(node->GetName()) == name)
                return *node;
        // A name misspelt in a test ends it with an exception instead of a reference to nothing.
        throw std::runtime_error(name);
    }
    // The lookup behind every alias in a statement. A null result is what leads to the "doesn't
    // exist" reports; NoSock is handled apart, as it is not a Node.
    ObjectClass* Find(const std::string& alias)
    {
        if (alias == "NoSock")
            return plain.get();
        for (auto& node : nodes)
            if (alias == node->GetName())
                return node.get();
        return nullptr;
    }

    // Every link as "A.out>B.in" or "A.io&B.io", sorted and joined by blanks.
    std::string Links() const
    {
        // Maps each socket to its node first, because a peer is known only by its pointer. A peer
        // outside this world would make at() throw.
        std::map<SocketClass*, const Node*> owners;
        for (auto& node : nodes)
            for (auto& [socket, label] : node->Sockets())
                owners[socket.get()] = node.get();
        std::vector<std::string> links;
        for (auto& node : nodes)
            for (auto& [socket, label] : node->Sockets())
                for (SocketClass* peer : socket->GetPeers()) {
                    std::string self = node->LabelOf(socket.get());
                    std::string other = owners.at(peer)->LabelOf(peer);
                    // A link shows up at both of its ends but must be listed once. One-way links
                    // are taken from the output end; a both-ways link is taken from the end whose
                    // label sorts first, so A.io with B.io gives "A.io&B.io" while A is visited
                    // and nothing while B is.
                    if (socket->GetDirection() == kOutputSocket)
                        links.push_back(self + ">" + other);
                    else if (socket->GetDirection() == kBothWaysSocket && self < other)
                        links.push_back(self + "&" + other);
                }
        std::sort(links.begin(), links.end());
        std::string joined;
        for (const std::string& link : links)
            joined += (joined.empty() ? "" : " ") + link;
        return joined;
    }
    // Keeps the order in which the attachments happened, unlike Links(), so the cases can tell
    // that "A + B + C" attaches C to B before B to A.
    std::string Attached() const
    {
        std::string joined;
        for (const std::string& entry : attached)
            joined += (joined.empty() ? "" : " ") + entry;
        return joined;
    }

    // Order matters: the nodes hold pointers to the configuration and the log, and the parser
    // looks into the nodes. Members are destroyed from the last to the first, so each goes before
    // what it refers to.
    TestConfig config;
    std::vector<std::string> attached;
    std::vector<std::unique_ptr<Node>> nodes;
    std::unique_ptr<Plain> plain;
    LinkStatements links;
};

std::string Quote(const std::string& line)
{
    return "Wrong CFG [links] line: '" + line + "'\n";
}
// The dots and colon fill the width of the text before the quoted statement, which puts the caret
// under the character at that column, counted from 0. In "A > B > C > D" column 10 is the third
// '>'. A column equal to the length of the line points just past its end, as with 1 for "A".
std::string Caret(size_t column)
{
    return "......................:  " + std::string(column, '~') + "^\n";
}

struct LinkCase {
    const char* line;
    // Expected result of Links(), hence in sorted order and not in the order of the statement.
    const char* links;
    std::string printed;
    // Value that ParseLine returns. True does not mean that nothing was linked: "A > X | B"
    // reports X and still links B.
    bool error;
};

// GoogleTest finds this overload by argument type and uses it to show a failing parameter; without
// it the struct would be shown as raw bytes.
void PrintTo(const LinkCase& c, std::ostream* os)
{
    *os << '"' << c.line << '"';
}

class LinkStatementsTest : public ::testing::TestWithParam<LinkCase> {};

TEST_P(LinkStatementsTest, LinksAndReports)
{
    const LinkCase& c = GetParam();
    LinksWorld world;
    world.config.ClearPrinted();
    EXPECT_EQ(world.links.ParseLine(c.line), c.error);
    EXPECT_EQ(world.Links(), c.links);
    EXPECT_EQ(world.config.GetPrinted(), c.printed);
    // Checks one direction only: a reported error must have set the error time, while a case
    // without an error passes whatever the time is.
    EXPECT_EQ(world.config.GetLastErrorTime() != 0 || !c.error, true);
}

// The percent sign marks the place that Syntax() fills with the offending character; it is not a
// format and must occur only once.
const std::string kSyntax = "Config ERROR: Direction sign [%] at wrong place !!!\n";
std::string Syntax(char c)
{
    std::string text = kSyntax;
    text[text.find('%')] = c;
    return text;
}
const std::string kNoRoot = "Config ERROR: Link root object is not specified !!!\n";
const std::string kDouble = "Config ERROR: Double Link not allowed for groups !!!\n";
// Ends in a single line break. Rows that expect a blank line after the report add it themselves,
// while "A <> X" and the attach rows expect none.
std::string Missing(const char* alias)
{
    return std::string("Config ERROR: Object with Alias [") + alias + "] doesn't exist !!!\n";
}

// In a chain the middle object is target on one side and root on the other, and a bracketed group
// passes its target on: "(A | B > C) > D" links A and B to C, then C to D. The rows fix when links
// are made. A syntax error is found before the first link, so nothing is linked; a missing or
// unfit group member is reported while the others are linked; "(A | B > C)" makes its links and
// only then lacks a root. Text after ';' is not linked, and the '=' in "A => B" counts as part of
// the name.
INSTANTIATE_TEST_SUITE_P(
    Statements, LinkStatementsTest,
    ::testing::Values(
        // The forms.
        LinkCase{"A > B", "A.out>B.in", "", false},
        LinkCase{"A > B | C | D", "A.out>B.in A.out>C.in A.out>D.in", "", false},
        LinkCase{"B | C > A", "B.out>A.in C.out>A.in", "", false},
        LinkCase{"A > B > C", "A.out>B.in B.out>C.in", "", false},
        LinkCase{"A <> B", "A.out>B.in B.out>A.in", "", false},
        LinkCase{"A <==> B", "A.out>B.in B.out>A.in", "", false}, LinkCase{"A & B", "A.io&B.io", "", false},
        LinkCase{"A & B & C", "A.io&B.io B.io&C.io", "", false}, LinkCase{"A < B", "B.out>A.in", "", false},
        LinkCase{"B | C < A", "A.out>B.in A.out>C.in", "", false},
        LinkCase{"A < B < C", "B.out>A.in C.out>B.in", "", false},
        LinkCase{"(A | B > C) > D", "A.out>C.in B.out>C.in C.out>D.in", "", false},
        LinkCase{"((A | B > C) | D > CPU) > L", "A.out>C.in B.out>C.in C.out>CPU.in CPU.out>L.in D.out>CPU.in", "",
                 false},
        LinkCase{"A{TextStream}[Log] > M", "",
                 "\n" + Quote("A{TextStream}[Log] > M") +
                     "Config ERROR: Object [A] does not have specified socket: Type: "
                     "{TextStream} ; Alias: [Log] !!!\n",
                 true},
        LinkCase{"L{TextStream}[Log] > M", "L.log>M.in L.log>M.inlog", "", false},
        LinkCase{"M[DebugOut] > L", "M.dbg>L.in", "", false}, LinkCase{"C P U > B", "CPU.out>B.in", "", false},
        LinkCase{"A\t>\tB", "A.out>B.in", "", false}, LinkCase{"A > B ; C > D", "A.out>B.in", "", false},
        LinkCase{"|A > B", "A.out>B.in", "", false}, LinkCase{"A > B |", "A.out>B.in", "", false},
        LinkCase{"A > | B", "A.out>B.in", "", false},
        // Every fitting socket is offered; a refusal among links made is silent.
        LinkCase{"Out > Two", "Out.out>Two.tin", "", false},
        // Syntax errors.
        LinkCase{"A > B > C > D", "", "\n" + Quote("A > B > C > D") + Caret(10) + Syntax('>') + "\n", true},
        LinkCase{"A) > B", "", "\n" + Quote("A) > B") + Caret(1) + Syntax(')') + "\n", true},
        LinkCase{"A <= B", "", "\n" + Quote("A <= B") + Caret(4) + Syntax(' ') + "\n", true},
        LinkCase{"A <=", "", "\n" + Quote("A <=") + Caret(4) + Syntax(' ') + "\n", true},
        LinkCase{"> A", "", "\n" + Quote("> A") + Caret(0) + Syntax('>') + "\n", true},
        LinkCase{"A > (B)", "", "\n" + Quote("A > (B)") + Caret(4) + Syntax('(') + "\n", true},
        LinkCase{"A (B > C)", "", "\n" + Quote("A (B > C)") + Caret(2) + Syntax('(') + "\n", true},
        // Statement errors.
        LinkCase{"A <> B | C", "", "\n" + Quote("A <> B | C") + kDouble + "\n", true},
        LinkCase{"A <> B ; C > D", "", "\n" + Quote("A <> B ; C > D") + kDouble + "\n", true},
        LinkCase{"A | B <> C", "", "\n" + Quote("A | B <> C") + kDouble + "\n", true},
        LinkCase{"A | B > C | D", "", "\n" + Quote("A | B > C | D") + Caret(11) + kNoRoot + "\n", true},
        LinkCase{"A", "", "\n" + Quote("A") + Caret(1) + kNoRoot + "\n", true},
        LinkCase{"B | C", "", "\n" + Quote("B | C") + Caret(5) + kNoRoot + "\n", true},
        LinkCase{"", "", "\n" + Quote("") + Caret(0) + kNoRoot + "\n", true},
        LinkCase{"(A | B > C)", "A.out>C.in B.out>C.in", "\n" + Quote("(A | B > C)") + Caret(11) + kNoRoot + "\n",
                 true},
        LinkCase{"A > B < C", "", "\n" + Quote("A > B < C") + "Config ERROR: Wrong link directions !!!\n\n", true},
        LinkCase{"A | B > X", "",
                 "\n" + Quote("A | B > X") + "Config ERROR: Link root object with Alias [X] doesn't exist !!!\n\n",
                 true},
        LinkCase{"A => B", "", "\n" + Quote("A => B") + Missing("A=") + Quote("A => B") + Caret(4) + kNoRoot + "\n",
                 true},
        LinkCase{"A > X | B", "A.out>B.in", "\n" + Quote("A > X | B") + Missing("X") + "\n", true},
        LinkCase{"X | A > B", "A.out>B.in", "\n" + Quote("X | A > B") + Missing("X") + "\n", true},
        LinkCase{"A > B | X", "A.out>B.in", "\n" + Quote("A > B | X") + Missing("X") + "\n", true},
        LinkCase{"A <> X", "", "\n" + Quote("A <> X") + Missing("X"), true},
        // Linking errors.
        LinkCase{"A[Nope] > B", "",
                 "\n" + Quote("A[Nope] > B") + "Config ERROR: Object [A] does not have socket with alias: [Nope] !!!\n",
                 true},
        LinkCase{"A > B{ByteStream} | C", "A.out>C.in",
                 "\n" + Quote("A > B{ByteStream} | C") +
                     "Config ERROR: Object [B] does not have specified socket: Type: {ByteStream} ; Alias: [] ; "
                     "Direction: Input !!!\n",
                 true},
        LinkCase{"A & B[x] | C[y]", "",
                 "\n" + Quote("A & B[x] | C[y]") +
                     "Config ERROR: Object [B] does not have specified socket: Alias: [x] ; Direction: IO !!!\n" +
                     Quote("A & B[x] | C[y]") +
                     "Config ERROR: Object [C] does not have specified socket: Alias: [y] ; Direction: IO !!!\n",
                 true},
        LinkCase{"Out > In", "",
                 "\n" + Quote("Out > In") +
                     "Config ERROR: Object [In] could not be connected to root object [Out]. No compatible sockets "
                     "!!!\n",
                 true},
        LinkCase{"NoSock > A", "",
                 "\n" + Quote("NoSock > A") +
                     "Config ERROR: Object [NoSock] has no interface of type [SocketOwnerInterface] !!!\n",
                 true},
        LinkCase{"A > NoSock | B", "A.out>B.in",
                 "\n" + Quote("A > NoSock | B") +
                     "Config ERROR: Object [NoSock] has no interface of type [SocketOwnerInterface] !!!\n",
                 true},
        LinkCase{"Old > A", "",
                 "\n" + Quote("Old > A") +
                     "Config ERROR: Failed to link object [Old] of type [Node]: Incompatible generations of "
                     "[SocketOwnerInterface] class !!!\n",
                 true}));

// Attach statements: no blank line before their reports.
struct AttachCase {
    const char* line;
    // Expected result of Attached(), in the order of the calls.
    const char* attached;
    std::string printed;
    bool error;
};

// Same purpose as the overload for LinkCase: a failing row is shown by its statement.
void PrintTo(const AttachCase& c, std::ostream* os)
{
    *os << '"' << c.line << '"';
}

class AttachStatementsTest : public ::testing::TestWithParam<AttachCase> {};

TEST_P(AttachStatementsTest, AttachesAndReports)
{
    const AttachCase& c = GetParam();
    LinksWorld world;
    world.config.ClearPrinted();
    EXPECT_EQ(world.links.ParseLine(c.line), c.error);
    EXPECT_EQ(world.Attached(), c.attached);
    EXPECT_EQ(world.config.GetPrinted(), c.printed);
    // An attach line must not make links, even where a link sign follows the attachment, as in "A
    // + B > C".
    EXPECT_EQ(world.Links(), "");
}

// Attachments made before an error stay: "A + B > C" keeps A<-B. A missing member ends the group,
// so "A + B | X | C" never gets to C, whereas a link group goes on past it. The caret for a link
// sign stands one column after the sign ('>' at 6 is marked at 7), but a second '+' after a group
// is marked at its own column, 10 in "A + B | C + D".
INSTANTIATE_TEST_SUITE_P(
    Statements, AttachStatementsTest,
    ::testing::Values(
        AttachCase{"A + B", "A<-B", "", false}, AttachCase{"A + B + C", "B<-C A<-B", "", false},
        AttachCase{"A + B | C | D", "A<-B A<-C A<-D", "", false}, AttachCase{"T[Keyboard] + A", "T<-A", "", false},
        AttachCase{"T{StatusBar} + A | B", "T<-A T<-B", "", false},
        AttachCase{"T{StatusBar}[ControlBar] + A", "T<-A", "", false},
        AttachCase{"A + B | C + D", "A<-B A<-C",
                   Quote("A + B | C + D") + Caret(10) +
                       "Config ERROR: Attach sign '+' is illegal after group attach !!!\n",
                   true},
        AttachCase{"A +", "", Quote("A +") + Caret(3) + "Config ERROR: No object specified after attach sign '+' !!!\n",
                   true},
        AttachCase{"A + B > C", "A<-B",
                   Quote("A + B > C") + Caret(7) + "Config ERROR: Illegal sign '>' in attach line !!!\n", true},
        AttachCase{"A + B | C > D", "A<-B A<-C",
                   Quote("A + B | C > D") + Caret(11) + "Config ERROR: Illegal sign '>' in attach line !!!\n", true},
        AttachCase{"A + B & C", "A<-B",
                   Quote("A + B & C") + Caret(7) + "Config ERROR: Illegal sign '&' in attach line !!!\n", true},
        AttachCase{"X + A", "", Quote("X + A") + Missing("X"), true},
        AttachCase{"+ A", "", Quote("+ A") + "Config ERROR: No attach root object specified !!!\n", true},
        AttachCase{"A + X", "", Quote("A + X") + Missing("X"), true},
        AttachCase{"A + B | X | C", "A<-B", Quote("A + B | X | C") + Missing("X"), true},
        AttachCase{"Busy + A", "", Quote("Busy + A") + "Object [A] can't be attached to [Busy]. Busy\n", true},
        AttachCase{"T[Mouse] + A", "",
                   Quote("T[Mouse] + A") + "Object [A] can't be attached to [T]. Object [T] has no attach point "
                                           "with alias [Mouse] !!!\n",
                   true}));

// The reason printed for each refusal code of a connect check.
TEST(LinkStatements, ReasonForEveryRefusalCode)
{
    // Each text follows "[A]. " in the report. The one for 6 starts with a line break, so it moves
    // to a line of its own; 5 has no words and leaves only the line end.
    const std::vector<std::pair<int, std::string>> reasons = {
        {3, "Sockets of different generations !!!\n"},
        {6, "\nBus type socket of any object could be connected only to bus type socket of bus object !!!\n"},
        {7, "Device IO address already in use !!!\n"},
        {8, "Inadmissible object type [Node] !!!\n"},
        {10, "Only one CPU per bus allowed !!!\n"},
        {11, "Object [Ref] is already connected to bus !!!\n"},
        {999, "refused by check\n"},
        {5, "\n"},
    };
    for (const auto& [code, reason] : reasons) {
        LinksWorld world;
        // Must be set before the parse, because the check reads it while the sockets are being
        // connected.
        world.Get("Ref").refusal = code;
        world.config.ClearPrinted();
        EXPECT_TRUE(world.links.ParseLine("A > Ref")) << code;
        EXPECT_EQ(world.config.GetPrinted(),
                  "\n" + Quote("A > Ref") + "Config ERROR: Object [Ref] could not be connected to root object [A]. " +
                      reason)
            << code;
    }
    LinksWorld world;
    // Code 9 is refused in silence: ParseLine returns false, nothing is printed, and the group
    // goes on to link B.
    world.Get("Ref").refusal = 9;
    world.config.ClearPrinted();
    EXPECT_FALSE(world.links.ParseLine("A > Ref | B"));
    EXPECT_EQ(world.config.GetPrinted(), "");
    EXPECT_EQ(world.Links(), "A.out>B.in");
}

TEST(LinkStatements, GroupsNestUpToTheCapAndDeeperIsASyntaxError)
{
    // Each level closes a list of the group before it and one more element into the next root.
    std::string line = "(A | B > C)";
    // Adds one bracket level per pass, so the line ends up exactly kMaxGroupDepth levels deep. The
    // first pass gives "((A | B > C) | D > CPU)" and the second wraps that with "| D > C)". The
    // target alternates so that the root handed on is never linked to itself.
    for (int i = 1; i < LinkStatements::kMaxGroupDepth; ++i)
        line = "(" + line + (i % 2 ? " | D > CPU)" : " | D > C)");
    {
        LinksWorld world;
        // The result is not checked, since a statement wholly in brackets ends in the missing root
        // error, as the "(A | B > C)" row shows.
        world.links.ParseLine(line.c_str());
        // The first two passes give every link but the innermost two. Deeper levels ask for the
        // same ones again, and each is still expected once.
        EXPECT_EQ(world.Links(), "A.out>C.in B.out>C.in C.out>CPU.in CPU.out>C.in D.out>C.in D.out>CPU.in");
        EXPECT_EQ(world.config.GetErrors().find("Direction sign"), std::string::npos);
    }
    LinksWorld world;
    // So many brackets are meant to be stopped by the depth count; a parser that recursed into all
    // of them could run out of stack.
    const std::string deep = std::string(100000, '(') + "A | B > C";
    world.config.ClearPrinted();
    EXPECT_TRUE(world.links.ParseLine(deep.c_str()));
    EXPECT_EQ(world.Links(), "");
    // The allowed brackets fill columns 0 to kMaxGroupDepth - 1, so the caret stands under the
    // first one too many.
    const std::string first = "\n" + Quote(deep) + Caret(LinkStatements::kMaxGroupDepth) + Syntax('(') + "\n";
    // Only the start of the output is compared, which leaves open what else may be printed for
    // such a line.
    EXPECT_EQ(world.config.GetPrinted().substr(0, first.size()), first);
}

TEST(LinkStatements, SignLookAheadAndTrimming)
{
    // The look-ahead gives 1 for '>', -1 for '<', 0 for '&', 20 for '|' and 30 for ')' or the end
    // of the text. It passes over ';' and looks inside braces. That fits the "A <> B ; C > D" row,
    // where the sign behind the semicolon still makes the double link an error.
    EXPECT_EQ(LinkStatements::ScanNextLinkSign(" B ; C > D"), 1);
    EXPECT_EQ(LinkStatements::ScanNextLinkSign("{x<}"), -1);
    EXPECT_EQ(LinkStatements::ScanNextLinkSign(" B & C"), 0);
    EXPECT_EQ(LinkStatements::ScanNextLinkSign(" B | C"), 20);
    EXPECT_EQ(LinkStatements::ScanNextLinkSign(" B) > C"), 30);
    EXPECT_EQ(LinkStatements::ScanNextLinkSign(" B"), 30);

    char text[] = " \t a b \t ";
    EXPECT_STREQ(TrimBlanks(text), "a b");
    // With nothing but blanks the result is an empty string, not a null pointer.
    char blank[] = " \t ";
    EXPECT_STREQ(TrimBlanks(blank), "");
}

}  // namespace

// Through a loaded configuration: each [links] line is one statement on its object table, and its
// reports are on the configuration's console.
class ConfigLinksLoadTest : public ConfigTest {};

TEST_F(ConfigLinksLoadTest, LinesOfTheSectionAreStatementsOnTheObjectTable)
{
    auto config = MakeTopLevel();
    // Two of the four statements are wrong, yet the load has to succeed: a bad link line is
    // reported and does not fail the configuration.
    ASSERT_TRUE(config->LoadConfig(Write("links.cfg", "[modules]\nMain = Main_module.zv\n"
                                                      "[objects]\nA = Main:TextStream\nB = Main:TextStream\n"
                                                      "[links]\nA > B\nA > > B\nX + A\nConfig[Log] > B\n")
                                       .c_str()));
    const std::string printed = capture_.Text();
    // The second '>' of "A > > B" is at column 4, hence four tildes. The two reports are searched
    // as one text, which also checks that they come in the order of the lines.
    EXPECT_NE(printed.find("\nWrong CFG [links] line: 'A > > B'\n......................:  ~~~~^\n"
                           "Config ERROR: Direction sign [>] at wrong place !!!\n\n"
                           "Wrong CFG [links] line: 'X + A'\n"
                           "Config ERROR: Object with Alias [X] doesn't exist !!!\n"),
              std::string::npos)
        << printed;
    // The cast gives null both for a missing object and for one of another class, so the assertion
    // below must come before the first use.
    auto* a = dynamic_cast<TextstreamChannelClass*>(config->FindObject("A"));
    auto* b = dynamic_cast<TextstreamChannelClass*>(config->FindObject("B"));
    ASSERT_TRUE(a != nullptr && b != nullptr);
    // The link from the good line must still be there after the faulty line naming the same two
    // objects.
    EXPECT_TRUE(a->GetOutput()->HasPeer(b->GetInput()));
    EXPECT_EQ(b->GetInput()->GetPeerCount(), 2u);  // A and the configuration's own "Log" output
}
