/*
 * Links recording endpoints through a byte or text channel and checks what crosses and in which
 * direction. A write to one endpoint's output enters the channel's input side, leaves by its
 * output and ends up in the far endpoint's vectors through callbacks bound in the constructor.
 * Commands cross the byte channel both ways while replies stop there; the text channel holds lines
 * until a reader connects and answers commands itself. Expectations follow the calls directly, so
 * delivery has to finish before the sending or connecting call returns.
 */
#include "modules/main_module/BytestreamChannel.h"
#include "modules/main_module/TextstreamChannel.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/test_config.h"

namespace {

// A tool with one byte or text socket of each direction that records what arrives.
class Endpoint : public ToolClass {
public:
    // ObjectClass is a virtual base, so the most derived class initialises it here. The callbacks
    // hold this object's address, so an Endpoint has to stay where it was built.
    explicit Endpoint(const char* type)
        : ObjectClass(nullptr, "tool", "Endpoint", "", nullptr, false),
          in("stream", type, "", this, MakeCallback<&Endpoint::Receive>(this)), out("stream", type, "", this)
    {
        in.RegisterCommand("ReportBaudRate", MakeCallback<&Endpoint::OnCommand>(this));
        out.RegisterCommand("ReportBaudRate", MakeCallback<&Endpoint::OnCommand>(this));
        // Both answers share one counter, so a count of zero rules out either of them.
        out.RegisterReply("Supported_Commands_Reported", MakeCallback<&Endpoint::OnReply>(this));
        out.RegisterReply("Command_NOT_Supported", MakeCallback<&Endpoint::OnReply>(this));
    }
    void Receive(SocketData data, SocketClass*)
    {
        received.push_back(data);
        if (std::string(in.GetType()) == "TextStream")
            texts.emplace_back(SocketText(data));
    }
    void OnCommand(intptr_t value, SocketClass*) { commands.push_back(value); }
    void OnReply(intptr_t, SocketClass*) { ++replies; }

    Input_SocketClass in;
    Output_SocketClass out;
    std::vector<SocketData> received;
    std::vector<std::string> texts;
    std::vector<intptr_t> commands;
    int replies = 0;
};

}  // namespace

TEST(StreamChannels, ByteChannelPassesDataAndCommandsBothWays)
{
    TestConfig config;
    BytestreamChannelClass channel(&config, "Chan");
    EXPECT_EQ(channel.IsInitOK(), 1);
    Endpoint a("ByteStream"), b("ByteStream");
    ASSERT_EQ(channel.Connect(&a.out, ""), 0);
    ASSERT_EQ(channel.Connect(&b.in, ""), 0);
    a.out.Write(0x41);
    EXPECT_EQ(b.received, (std::vector<SocketData>{0x41}));
    // A command written into the input side reaches the sockets behind the output...
    a.out.SendCommand("ReportBaudRate", 9600);
    EXPECT_EQ(b.commands, (std::vector<intptr_t>{9600}));
    // ...and one from behind the output comes back out of the input.
    b.in.SendCommand("ReportBaudRate", 300);
    EXPECT_EQ(a.commands, (std::vector<intptr_t>{300}));
}

TEST(StreamChannels, RepliesDoNotPassThroughTheByteChannel)
{
    TestConfig config;
    BytestreamChannelClass channel(&config, "Chan");
    Endpoint a("ByteStream"), b("ByteStream");
    ASSERT_EQ(channel.Connect(&a.out, ""), 0);
    ASSERT_EQ(channel.Connect(&b.in, ""), 0);
    a.out.SendCommand("Report_Supported_Commands", 0);
    a.out.SendCommand("NoSuchCommand", 0);
    EXPECT_EQ(a.replies, 0);
}

TEST(StreamChannels, ByteChannelLinkedToItselfPassesAByteOnce)
{
    TestConfig config;
    BytestreamChannelClass channel(&config, "Loop");
    Endpoint sink("ByteStream");
    // The output feeds the channel's own input, so a byte 7 that leaves comes straight back in.
    // Without a stop on re-entry the sink would get it again, or the calls would never return.
    ASSERT_EQ(channel.GetOutput()->ConnectTo(channel.GetInput()), 0);
    ASSERT_EQ(channel.Connect(&sink.in, ""), 0);
    Endpoint src("ByteStream");
    ASSERT_EQ(channel.Connect(&src.out, ""), 0);
    src.out.Write(7);
    EXPECT_EQ(sink.received, (std::vector<SocketData>{7}));
    // Commands around the loop end too.
    src.out.SendCommand("ReportBaudRate", 1);
    EXPECT_EQ(sink.commands, (std::vector<intptr_t>{1}));
}

TEST(StreamChannels, TextChannelKeepsLinesAndAnswersCommandsItself)
{
    TestConfig config;
    TextstreamChannelClass channel(&config, "Text");
    Endpoint src("TextStream"), sink("TextStream");
    ASSERT_EQ(channel.Connect(&src.out, ""), 0);
    // No reader is connected yet, so both lines have to wait in the channel; connecting the sink
    // delivers them in order with no further write.
    src.out.WriteText("one");
    src.out.WriteText("two");
    ASSERT_EQ(channel.Connect(&sink.in, ""), 0);
    EXPECT_EQ(sink.texts, (std::vector<std::string>{"one", "two"}));
    // A non-empty start value tells a reply with an empty list from no reply at all.
    std::vector<std::string> listed = {"sentinel"};
    struct Reader {
        std::vector<std::string>* listed;
        void Read(intptr_t value, SocketClass*) { *listed = *reinterpret_cast<const std::vector<std::string>*>(value); }
    } reader{&listed};
    src.out.RegisterReply("Supported_Commands_Reported", MakeCallback<&Reader::Read>(&reader));
    src.out.SendCommand("Report_Supported_Commands", 0);
    EXPECT_TRUE(listed.empty());
    src.out.SendCommand("ReportBaudRate", 5);
    EXPECT_TRUE(sink.commands.empty());
}
