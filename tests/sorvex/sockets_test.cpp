/*
 * Checks how sockets of tools, buses and devices find each other, link and pass data, commands and
 * queued text lines. The tests build small owners, link their sockets directly or through the
 * owner's Connect, and compare the result code, where 0 means linked. What travels over a link is
 * recorded by the receivers and reply handlers of the owners. The last tests cover the counted
 * start of the network layer and writing to an unlinked text output from two threads.
 */
#include "sorvex/sockets.h"

#include "sorvex/params.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// A tool whose sockets the tests add; it records what its receivers and handlers see.
class Node : public ToolClass {
public:
    // ObjectClass is a virtual base, so the most derived class has to construct it here and no
    // class in between can do it.
    explicit Node(const char* name = "", const char* category = "tool")
        : ObjectClass(nullptr, category, "Node", name, nullptr, false)
    {
    }

    SocketClass* AddInput(const char* type, const char* alias = "")
    {
        return Keep(new Input_SocketClass("stream", type, alias, this, MakeCallback<&Node::Receive>(this)));
    }
    Output_SocketClass* AddOutput(const char* type, const char* alias = "")
    {
        // Keeps the exact type in a local, because Keep returns the base pointer and callers need
        // the members of the output.
        auto* s = new Output_SocketClass("stream", type, alias, this);
        Keep(s);
        return s;
    }
    IO_SocketClass* AddBothWays(const char* type, const char* alias = "", bool withReceiver = true)
    {
        // Without a receiver the socket gets an empty callback: it can be linked but takes no
        // data.
        auto* s = new IO_SocketClass("stream", type, alias, this,
                                     withReceiver ? MakeCallback<&Node::Receive>(this) : ReceiverCallback());
        Keep(s);
        return s;
    }
    // The node takes ownership; the returned pointer stays valid as long as the node lives.
    SocketClass* Keep(SocketClass* s)
    {
        sockets.emplace_back(s);
        return s;
    }

    void Receive(SocketData data, SocketClass*) { received.push_back(data); }
    void Text(SocketData data, SocketClass*) { texts.emplace_back(SocketText(data)); }
    void OnReply(intptr_t value, SocketClass*)
    {
        ++replies;
        lastReply = value;
    }
    // Stands in as a connect check that says no. It leaves its reason on this node and returns a
    // code other than 0, so the linking fails with that code.
    int Refuse(SocketClass*, SocketClass*)
    {
        SetErrorText("refused here");
        return refusal;
    }

    // Members are destroyed before base classes, so the sockets go while the owner part of the
    // node still exists.
    std::vector<std::unique_ptr<SocketClass>> sockets;
    std::vector<SocketData> received;
    std::vector<std::string> texts;
    int replies = 0;
    intptr_t lastReply = 0;
    int refusal = 7;
};

}  // namespace

TEST(Sockets, LinkResultCodesOfTypesAndDirections)
{
    Node a, b;
    SocketClass* in = a.AddInput("ByteStream");
    SocketClass* otherIn = b.AddInput("ByteStream");
    SocketClass* textOut = b.AddOutput("TextStream");
    SocketClass* byteOut = b.AddOutput("ByteStream");
    // Two inputs give 2 for the direction, and an input with an output of another type gives 1.
    EXPECT_EQ(in->ConnectTo(otherIn), 2);
    EXPECT_EQ(in->ConnectTo(textOut), 1);
    EXPECT_EQ(in->ConnectTo(byteOut), 0);
    // Linking the same pair again also reports 0 but adds nothing, as the peer counts of 1 show.
    EXPECT_EQ(in->ConnectTo(byteOut), 0);
    EXPECT_EQ(in->GetPeerCount(), 1u);
    EXPECT_EQ(byteOut->GetPeerCount(), 1u);
    IO_SocketClass* x = a.AddBothWays("ByteStream", "x");
    IO_SocketClass* y = b.AddBothWays("ByteStream", "y");
    // Sockets that work both ways may be linked to each other, unlike two inputs.
    EXPECT_EQ(x->ConnectTo(y), 0);
}

TEST(Sockets, FarSideCheckRefusesAndItsReasonIsCopied)
{
    Node near("Near"), far("Far");
    SocketClass* out = near.AddOutput("ByteStream");
    SocketClass* in = far.AddInput("ByteStream");
    // The check sits on the far input while the link is started from the output. Its code 7 comes
    // back unchanged, the reason is copied to the starting node, and neither side keeps a peer.
    in->AddConnectCheck(MakeCallback<&Node::Refuse>(&far));
    EXPECT_EQ(out->ConnectTo(in), 7);
    EXPECT_STREQ(near.GetErrorText(), "refused here");
    EXPECT_EQ(out->GetPeerCount(), 0u);
    EXPECT_EQ(in->GetPeerCount(), 0u);
}

TEST(Sockets, PeerOfAnotherGenerationIsRefused)
{
    Node a;
    ObjectClass broken(ObjectClass::FallbackTag{}, "Broken");
    // An owner placed on the fallback object; its Connect is there just to complete the interface.
    struct BrokenOwner : SocketOwnerInterface {
        explicit BrokenOwner(ObjectClass* o) : SocketOwnerInterface(o) {}
        int Connect(SocketClass*, const char*) override { return 4; }
    } brokenOwner(&broken);
    Output_SocketClass farOut("stream", "ByteStream", "", &brokenOwner);
    SocketClass* in = a.AddInput("ByteStream");
    // Without checks the owner's generation is not asked.
    EXPECT_EQ(in->ConnectTo(&farOut), 0);
    // The link is undone on both ends, so that the next attempt starts from unlinked sockets.
    in->RemovePeer(&farOut);
    farOut.RemovePeer(in);
    in->AddConnectCheck(MakeCallback<&Node::Refuse>(&a));
    // The answer is 999 and not the 7 of the check, so the mismatch of generations wins over the
    // check's own code.
    EXPECT_EQ(in->ConnectTo(&farOut), 999);
    EXPECT_STREQ(a.GetErrorText(), "Incompatible generations of [ObjectClass] class !!!");
}

TEST(Sockets, WriteReachesOnlyPeersWithAReceiver)
{
    Node src, withReceiver, without;
    Output_SocketClass* out = src.AddOutput("ByteStream");
    SocketClass* in = withReceiver.AddInput("ByteStream");
    SocketClass* silent = without.Keep(new Input_SocketClass("stream", "ByteStream", "", &without, ReceiverCallback()));
    // The silent peer is linked first, so the write has to pass over it to reach the one that
    // listens.
    ASSERT_EQ(out->ConnectTo(silent), 0);
    ASSERT_EQ(out->ConnectTo(in), 0);
    out->Write(65);
    EXPECT_EQ(withReceiver.received, (std::vector<SocketData>{65}));
}

TEST(Sockets, TextOutputKeepsLinesUntilTheFirstPeerWithAReceiver)
{
    // Two limits show that the maximum comes from the constructor and is not fixed.
    for (size_t maximum : {size_t(100), size_t(400)}) {
        Node src, silent, sink;
        auto* log = new TextOutput_SocketClass("stream", "TextStream", "Log", &src, maximum);
        src.Keep(log);
        for (size_t i = 0; i < maximum; ++i) {
            EXPECT_TRUE(log->KeepsLine());
            log->WriteLine(std::to_string(i).c_str());
        }
        for (size_t i = maximum; i < maximum + 50; ++i) {
            EXPECT_FALSE(log->KeepsLine());
            log->WriteLine(std::to_string(i).c_str());
        }
        EXPECT_EQ(log->GetQueuedLineCount(), maximum);
        auto* noReceiver = new Input_SocketClass("stream", "TextStream", "", &silent, ReceiverCallback());
        silent.Keep(noReceiver);
        // A peer without a receiver does not empty the queue, as nobody would get the lines.
        ASSERT_EQ(log->ConnectTo(noReceiver), 0);
        EXPECT_EQ(log->GetQueuedLineCount(), maximum);
        EXPECT_TRUE(log->KeepsLine());
        auto* in = new Input_SocketClass("stream", "TextStream", "", &sink, MakeCallback<&Node::Text>(&sink));
        sink.Keep(in);
        // The kept lines are delivered in order during the linking itself. After that a line goes
        // straight to the peer and the queue stays empty.
        ASSERT_EQ(log->ConnectTo(in), 0);
        ASSERT_EQ(sink.texts.size(), maximum);
        EXPECT_EQ(sink.texts.front(), "0");
        EXPECT_EQ(sink.texts.back(), std::to_string(maximum - 1));
        log->WriteLine("later");
        EXPECT_EQ(sink.texts.back(), "later");
        EXPECT_EQ(log->GetQueuedLineCount(), 0u);
    }
}

TEST(Sockets, ReportSupportedCommandsListsOnlyRegisteredNames)
{
    Node asker, target;
    IO_SocketClass* q = asker.AddBothWays("ByteStream");
    IO_SocketClass* t = target.AddBothWays("ByteStream");
    t->RegisterCommand("A", MakeCallback<&Node::OnReply>(&target));
    t->RegisterCommand("B", MakeCallback<&Node::OnReply>(&target));
    std::vector<std::string> seen;
    // The reply carries the address of a vector as an integer, so the names are copied out while
    // the handler runs.
    struct Reader {
        std::vector<std::string>* seen;
        void Read(intptr_t value, SocketClass*) { *seen = *reinterpret_cast<const std::vector<std::string>*>(value); }
    } reader{&seen};
    q->RegisterReply("Supported_Commands_Reported", MakeCallback<&Reader::Read>(&reader));
    ASSERT_EQ(q->ConnectTo(t), 0);
    // The command reaches the target and its answer comes back within this call, so the result can
    // be compared at once. The names appear in the order they were registered, without the
    // reporting command itself.
    q->SendCommand("Report_Supported_Commands", 0);
    EXPECT_EQ(seen, (std::vector<std::string>{"A", "B"}));
}

TEST(Sockets, UnregisteredCommandIsAnsweredByEveryPeer)
{
    Node asker, p1, p2;
    Output_SocketClass* out = asker.AddOutput("ByteStream");
    out->RegisterReply("Command_NOT_Supported", MakeCallback<&Node::OnReply>(&asker));
    ASSERT_EQ(out->ConnectTo(p1.AddInput("ByteStream")), 0);
    ASSERT_EQ(out->ConnectTo(p2.AddInput("ByteStream")), 0);
    // The expected value is 0, which is also the initial one; -1 makes sure that a reply really
    // wrote it.
    asker.lastReply = -1;
    out->SendCommand("Frobnicate", 5);
    // One reply for each of the two peers, and the 5 that was sent does not come back with them.
    EXPECT_EQ(asker.replies, 2);
    EXPECT_EQ(asker.lastReply, 0);
}

TEST(Sockets, DuplicateSocketIsLeftOutOfItsOwnersList)
{
    Node a, remote;
    SocketClass* first = a.AddOutput("ByteStream");
    // Same direction, type and alias as the first. The node still owns this socket, but it is
    // missing from the list that Connect searches.
    SocketClass* second = a.AddOutput("ByteStream");
    a.AddInput("ByteStream");  // an input may share the alias of an output
    // The first output and the input make 2.
    EXPECT_EQ(a.GetOwnSockets().size(), 2u);
    EXPECT_EQ(a.GetOwnSockets()[0], first);
    SocketClass* in = remote.AddInput("ByteStream");
    EXPECT_EQ(a.Connect(in, ""), 0);
    EXPECT_EQ(first->GetPeerCount(), 1u);
    EXPECT_EQ(second->GetPeerCount(), 0u);
}

TEST(Sockets, DestroyedSocketLeavesItsPeers)
{
    Node a, b, c;
    SocketClass* in1 = b.AddInput("ByteStream");
    SocketClass* in2 = c.AddInput("ByteStream");
    {
        // The inner block ends the life of the source node and its output while both inputs live
        // on, so a stale peer would show in their counts.
        Node src;
        Output_SocketClass* out = src.AddOutput("ByteStream");
        ASSERT_EQ(out->ConnectTo(in1), 0);
        ASSERT_EQ(out->ConnectTo(in2), 0);
    }
    EXPECT_EQ(in1->GetPeerCount(), 0u);
    EXPECT_EQ(in2->GetPeerCount(), 0u);
}

TEST(SocketOwners, ConnectPrefersTheEmptyAliasThenTheRemotesAlias)
{
    Node remoteOwner;
    SocketClass* remote = remoteOwner.AddOutput("ByteStream", "B");
    {
        Node a;
        SocketClass* plain = a.AddInput("ByteStream", "");
        SocketClass* b = a.AddInput("ByteStream", "B");
        // With an empty alias asked for, the input with the empty alias wins, although the other
        // one matches the remote's "B".
        EXPECT_EQ(a.Connect(remote, ""), 0);
        EXPECT_EQ(plain->GetPeerCount(), 1u);
        EXPECT_EQ(b->GetPeerCount(), 0u);
        // An alias that no own socket has gives 4; there is no falling back to a socket that would
        // fit.
        EXPECT_EQ(a.Connect(remote, "C"), 4);
    }
    {
        Node a;
        SocketClass* b = a.AddInput("ByteStream", "B");
        // No alias is given and no input has an empty one, so the remote's alias "B" decides.
        EXPECT_EQ(a.Connect(remote, nullptr), 0);
        EXPECT_EQ(b->GetPeerCount(), 1u);
    }
    {
        Node a;
        // Neither socket fits: one has the same direction as the remote and the other a different
        // type. The search ends with 4, not with the codes 2 or 1 of a direct link.
        a.AddOutput("ByteStream", "");
        a.AddInput("TextStream", "");
        EXPECT_EQ(a.Connect(remote, ""), 4);
    }
}

TEST(SocketOwners, BusUserKeepsItsFirstBusAndRefusesOthers)
{
    // The category is left open so that the same class can also build an object that is no bus.
    struct Bus : BusClass {
        explicit Bus(const char* category)
            : ObjectClass(nullptr, category, "PDP11A16", "", nullptr, false), BusClass("PDP11A16")
        {
        }
        void PrepareEmulation(ObjectClass*) override {}
        int RunEmulation() override { return 0; }
        bool IsRunning() override { return false; }
        void StopBus() override {}
    };
    struct Device : BusUserClass {
        Device() : ObjectClass(nullptr, "device", "Dev", "", nullptr, false), BusUserClass("PDP11A16") {}
    };
    Bus x("bus"), y("bus"), notABus("device");
    // The cast brings both sides to the same base type, so that the addresses can be compared.
    EXPECT_EQ(x.FindParameter(kStateVarKind, "Pause"), static_cast<GlobalClass*>(x.GetPauseState()));
    Device d;
    EXPECT_EQ(d.Connect(x.GetBusSocket(), ""), 0);
    EXPECT_EQ(d.GetBusObject(), static_cast<ObjectClass*>(&x));
    // A second bus is refused with 11 and the first one stays in place.
    EXPECT_EQ(d.Connect(y.GetBusSocket(), ""), 11);
    EXPECT_EQ(d.GetBusObject(), static_cast<ObjectClass*>(&x));
    Device e;
    // The socket fits, but its owner has the category "device", which gives 6 and leaves the
    // device without a bus.
    EXPECT_EQ(e.Connect(notABus.GetBusSocket(), ""), 6);
    EXPECT_EQ(e.GetBusObject(), nullptr);
}

TEST(Network, StartupIsCountedAndIgnoresBrokenPipes)
{
    EXPECT_EQ(NetStartup(), nullptr);
    EXPECT_EQ(NetStartup(), nullptr);
    EXPECT_EQ(GetNetStartupCount(), 2);
    // Writing into a pipe whose reader is gone must not end the process.
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    close(fds[0]);
    // By default the signal for a broken pipe would end the process here; with it ignored, the
    // write fails with EPIPE instead.
    EXPECT_EQ(write(fds[1], "x", 1), -1);
    EXPECT_EQ(errno, EPIPE);
    close(fds[1]);
    // One cleanup for each startup brings the count back to 0.
    NetCleanup();
    NetCleanup();
    EXPECT_EQ(GetNetStartupCount(), 0);
}

TEST(SocketsThreaded, UnlinkedTextOutputTakesLinesFromTwoThreads)
{
    Node src, sink;
    // The limit lies far above the 4000 lines written, so a lower count would mean a lost line and
    // not a full queue.
    auto* log = new TextOutput_SocketClass("stream", "TextStream", "Log", &src, 100000);
    src.Keep(log);
    auto writer = [log] {
        for (int i = 0; i < 2000; ++i)
            log->WriteLine("line");
    };
    std::thread a(writer), b(writer);
    a.join();
    b.join();
    // Read after both threads have joined: 2 times 2000 lines.
    EXPECT_EQ(log->GetQueuedLineCount(), 4000u);
}
