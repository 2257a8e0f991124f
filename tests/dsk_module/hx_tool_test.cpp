// The HX service headless: request and reply bytes through its host pair, the terminal side, the
// relays, the BREAK, and the units' images.
#include "modules/dsk_module/HX_tool.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "sorvex/line_status_commands.h"
#include "sorvex/lng.h"
#include "support/hx_request.h"
#include "support/stream_endpoint.h"
#include "support/test_config.h"

namespace {

using namespace std::string_literals;
using hx_request::Le16;
using hx_request::Le32;
using hx_request::Packet;

// 1600 blocks of 512 bytes, so 1599 is the last valid block number in the tests below.
constexpr size_t kImageBytes = 819200;

// Binary mode keeps the bytes as they are on disk. A file that cannot be opened gives an empty
// string.
std::string ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteFile(const std::string& path, const std::string& content)
{
    std::ofstream(path, std::ios::binary) << content;
}

// A packet: 001, the kind, the length, the body and its sum (or the sum given).

std::string ReadBody(int unit, uint32_t block, uint32_t count, char kind = 'R')
{
    // Nine bytes: 'C', the kind, the unit, four bytes of block and two of count, low byte first.
    // Tests cut the first two off with substr(2) to put a mode byte in between.
    return "C"s + kind + char(unit) + Le32(block) + Le16(count);
}

// Adds the data to base, which stands for bytes already summed, and keeps 16 bits. The cast
// matters where char is signed: \377 has to add 255, not subtract 1.
std::string Sum16(unsigned base, const std::string& data)
{
    unsigned s = base;
    for (char c : data)
        s += uint8_t(c);
    return Le16(s & 0xFFFF);
}

// The length counts "RD" and the data but not the sum, so 5 data bytes give 7. The base 0226 is
// 'R' + 'D', 82 + 68 = 150.
std::string PlainReply(const std::string& data)
{
    return "\376"s + Le16(uint32_t(data.size() + 2)) + "RD" + data + Sum16(0226, data);
}

// Makes binary replies readable in a failure message: byte 200 becomes "310". Beyond 40 bytes just
// the total size is added.
std::string Octal(const std::string& bytes)
{
    std::string text;
    for (char c : bytes.substr(0, 40))
        text +=
            std::to_string(uint8_t(c) / 64) + std::to_string(uint8_t(c) / 8 % 8) + std::to_string(uint8_t(c) % 8) + " ";
    return text + (bytes.size() > 40 ? "... (" + std::to_string(bytes.size()) + ")" : "");
}

// The short reply that carries one result letter. For 'F' the sum is 82 + 70 = 152, sent as
// \230\000.
std::string Status(char x)
{
    return "\375\002R"s + x + Le16(uint32_t('R' + x));
}

class HxToolTest : public ::testing::Test {
protected:
    // Leaves block 0 all zeros and gives the others a pattern. Since i * 7 repeats every 256
    // bytes, i / 512 is added to make neighbouring blocks differ. Blocks 2 and 4 get fixed bytes
    // for the packing tests. The image and its HX.ini entry have to exist before Build makes the
    // tool.
    void SetUp() override
    {
        image_ = config_.GetFolder() + "unit0.dsk";
        std::string content(kImageBytes, '\0');
        for (size_t i = 512; i < content.size(); ++i)
            content[i] = char((i * 7 + i / 512) & 0xFF);
        content.replace(1024, 5, "\001\002\003\004\005");
        content.replace(1029, 507, std::string(507, '\0'));
        // Block 4: a lone byte between two runs.
        content.replace(4 * 512, 21, std::string(10, '\021') + "\042" + std::string(10, '\063'));
        WriteFile(image_, content);
        config_.WriteValue("HX.ini", "HX0", image_.c_str());
        Build();
    }
    void Build()
    {
        // Destroys the old tool before the new one is made; the assignment alone would have both
        // alive for a moment, on the same endpoints and image.
        hx_.reset();
        hx_ = std::make_unique<HX_tool>(&config_, "HX");
        ASSERT_EQ(hx_->IsInitOK(), 1) << hx_->GetErrorText();
        ASSERT_EQ(hx_->GetSocketOwner()->Connect(&log_.in, "Log"), 0);
        ASSERT_EQ(hx_->GetSocketOwner()->Connect(&host_.in, ""), 0);
        ASSERT_EQ(hx_->GetSocketOwner()->Connect(&host_.out, ""), 0);
        ASSERT_EQ(hx_->GetSocketOwner()->Connect(&tty_.in, "TTY"), 0);
        ASSERT_EQ(hx_->GetSocketOwner()->Connect(&tty_.out, "TTY"), 0);
        // Comes after the connections, so that the endpoints are in place when the tool starts up.
        hx_->LoadInitialStates();
    }
    // Bytes from the machine; what came back to it.
    std::string Exchange(const std::string& bytes)
    {
        // Clearing all three endpoints makes the host bytes, terminal bytes and log lines belong
        // to this exchange alone. Tests that need to gather output over several steps write to
        // host_.out themselves.
        host_.Clear();
        tty_.Clear();
        log_.Clear();
        for (char c : bytes)
            host_.out.Write(uint8_t(c));
        // Nothing is waited for: the reply has to arrive from inside the Write calls.
        return host_.Bytes();
    }
    // Reads the file anew each time, so it shows what is on disk now, including earlier writes.
    std::string Block(uint32_t block, size_t bytes = 512) { return ReadFile(image_).substr(block * 512, bytes); }

    TestConfig config_;
    std::string image_;
    StreamEndpoint log_{"TextStream"}, host_{"ByteStream"}, tty_{"ByteStream", "TTY"};
    // Declared last and therefore destroyed first, while the endpoints and the configuration it
    // was given still exist.
    std::unique_ptr<HX_tool> hx_;
};

// Pairs complete requests with their exact replies. The count 65534 is refused with 'E' because
// the reply length would be 65534 + 2 = 65536, too large for 16 bits. A packet of the wrong size
// gets 'N' if its sum is right and no reply if the sum is wrong.
TEST_F(HxToolTest, RequestsAreAnsweredByteForByte)
{
    struct Case {
        const char* what;
        std::string request, reply;
    } cases[] = {
        {"read", Packet(ReadBody(0, 1, 512)), PlainReply(Block(1))},
        {"read at the end", Packet(ReadBody(0, 1600, 512)), "\375\002RF\230\000"s},
        {"read past the end, cut", Packet(ReadBody(0, 1599, 1024)), PlainReply(Block(1599))},
        {"partial last block counted", Packet(ReadBody(0, 1599, 600)), PlainReply(Block(1599))},
        {"read that would wrap K", Packet(ReadBody(0, 0, 65534)), Status('E')},
        {"read of no image", Packet(ReadBody(3, 0, 512)), Status('F')},
        {"read of unit 9", Packet(ReadBody(9, 0, 512)), Status('F')},
        {"size", Packet("Cs\000"s), "\375\006Rs\100\006\000\000\013\001"s},
        {"size of no image", Packet("Cs\003"s), "\375\006Rs\000\000\000\000\305\000"s},
        {"bad checksum", Packet(ReadBody(0, 0, 512), false, 1), "\375\000"s},
        {"boot", "\004\010\000"s, Block(0)},
        {"echo", "\001\373EcHoABC\000"s, "ABC"},
        {"empty echo", "\001\373EcHo\000"s, "\000"s},
        {"short L 0", "\001\375\000"s, ""},
        {"long L 0", "\001\376\000\000"s, "\375\000"s},
        {"wrong size, checksum right", Packet("CR\000\000"s), "\375\002RN\240\000"s},
        {"superfluous, checksum right", Packet("Cs\000X"s), "\375\002RN\240\000"s},
        {"short L over 10", Packet("CR\000\000\000\000\000\000\002\000\000"s), "\375\002RN\240\000"s},
        {"unknown command", Packet("CQ\000"s), "\375\002RN\240\000"s},
        {"write in a short packet", Packet("CW\000"s), "\375\002RN\240\000"s},
        {"wrong size, checksum wrong", Packet("CR\000\000"s, false, 7), ""},
    };
    // The cases share one tool, so each request must also leave it ready for the next; a byte
    // still held back would spoil the following case.
    for (const Case& c : cases) {
        std::string got = Exchange(c.request);
        // Compares inside EXPECT_TRUE so that a failure prints the shortened octal text instead of
        // whole binary blocks.
        EXPECT_TRUE(got == c.reply) << c.what << "\n got " << Octal(got) << "\nwant " << Octal(c.reply);
    }
}

TEST_F(HxToolTest, LogLinesKeepTheirSpacing)
{
    Exchange(Packet(ReadBody(0, 0, 512)));
    EXPECT_EQ(log_.Text(), "HX: READ :  Unit: 0  |  Block:      0  |  ByteCount:   512  \n");
    Exchange(Packet("Cs\000"s));
    EXPECT_EQ(log_.Text(), "HX: SIZE :  Unit: 0  |  Blocks:  1600\n");
    Exchange(Packet(ReadBody(0, 1600, 512)));
    EXPECT_EQ(log_.Text(), "HX: READ :  Unit: 0  |  Block:   1600  |  ByteCount:   512  -- EOF\n");
    Exchange(Packet(ReadBody(0, 1599, 1024)));
    // The second number is the count after the cut: block 1599 is the last, so 512 of the 1024
    // bytes remain.
    EXPECT_EQ(log_.Text(), "HX: READ :  Unit: 0  |  Block:   1599  |  ByteCount:  1024  >  512  \n");
    Exchange(Packet(ReadBody(0, 0, 512), false, 3));
    EXPECT_EQ(log_.Text(), "HX: CheckSum ERROR !!!\n");
    Exchange(Packet("Cs\000X"s));
    EXPECT_EQ(
        log_.Text(),
        "HX: Bad Packet: Superfluous byte: 130\nHX: Bad Packet: Wrong packet size !!!\nHX: Bad Packet: CheckSum OK\n");
    Exchange("\001\373EcHoA\001\000"s);
    // The literal is split because a hex escape takes in all hex digits that follow, and "\xAB001"
    // would be read as one character. The control byte 001 is logged as its three octal digits.
    EXPECT_EQ(log_.Text(), "HX: ECHO : A\xAB"
                           "001\xBB\n");
    Exchange("\001\373EcHo\000"s);
    EXPECT_EQ(log_.Text(), "HX: ECHO : \xAB"
                           "000\xBB\n");
    Exchange("\004\010\000"s);
    EXPECT_EQ(log_.Text(), "HX: BOOT :  Unit: 0  \n");
}

TEST_F(HxToolTest, ATranslationThatDoesNotFitItsFormatLogsTheEnglishLine)
{
    // The replacement text has no place for the octal number that the English format takes, so the
    // tool has to fall back to the English line.
    LngProgramTable().Fill({{"HX: Bad Packet: Superfluous byte: %03o\n", "HX: Falsches Byte\n"}}, false);
    Exchange(Packet("Cs\000X"s));
    // Emptied before the check, since the entry would otherwise stay in the table for the tests
    // that run after this one.
    LngProgramTable().Clear();
    EXPECT_EQ(
        log_.Text(),
        "HX: Bad Packet: Superfluous byte: 130\nHX: Bad Packet: Wrong packet size !!!\nHX: Bad Packet: CheckSum OK\n");
}

TEST_F(HxToolTest, ARunOfSuperfluousBytesLogsItsFirstBytesAndItsCount)
{
    // 9 + 989 = 998 superfluous bytes follow "CQ". Eight are logged singly, 001 to 010 in octal,
    // and the ninth, 011, appears only in the total.
    std::string extra = "\001\002\003\004\005\006\007\010\011"s + std::string(989, 'x');
    EXPECT_TRUE(Exchange(Packet("CQ"s + extra, true)) == "\375\002RN\240\000"s);
    std::string want;
    for (const char* octal : {"001", "002", "003", "004", "005", "006", "007", "010"})
        want += "HX: Bad Packet: Superfluous byte: "s + octal + "\n";
    want += "HX: Bad Packet: Superfluous bytes: 998 in all\n"
            "HX: Bad Packet: Wrong packet size !!!\nHX: Bad Packet: CheckSum OK\n";
    EXPECT_EQ(log_.Text(), want);

    // Random bytes on the line: the log stays a small part of what came.
    std::string noise(2 << 20, '\0');
    // A fixed seed gives the same noise in each run. The bytes are taken from bit 16 up because
    // the low bits of such a generator repeat after short periods.
    uint32_t seed = 12345;
    for (char& c : noise) {
        seed = seed * 1103515245 + 12345;
        c = char(seed >> 16);
    }
    Exchange(noise);
    // 2 MiB of noise may leave at most about 20 kB of log.
    EXPECT_LT(log_.Text().size(), noise.size() / 100);
}

// A record starting with 1 is a run: a count, where 0 means 256, then the byte. Any other nonzero
// start is a number of literal bytes, and 0 ends the records. So 512 zeros become two runs of 256.
// A lone byte is written as a run of one, because a literal count of 1 would read as the run mark.
// The sum covers the records: 5 + 1 + 2 + 3 + 4 + 5 = 20, or \024.
TEST_F(HxToolTest, PackedReadsFollowTheEncoderRules)
{
    struct Case {
        const char* what;
        std::string request, reply;
    } cases[] = {
        {"512 zeros", Packet(ReadBody(0, 0, 512, 'r')), "\374\001\000\000\001\000\000\000\002\000"s},
        {"five different bytes", Packet(ReadBody(0, 2, 5, 'r')), "\374\005\001\002\003\004\005\000\024\000"s},
        {"mode byte 1", Packet("Cr\001"s + ReadBody(0, 2, 5).substr(2)), "\374\005\001\002\003\004\005\000\024\000"s},
        {"mode byte 0: plain", Packet("Cr\000"s + ReadBody(0, 2, 5).substr(2)), PlainReply(Block(2, 5))},
        {"a lone byte between runs", Packet(ReadBody(0, 4, 21, 'r')),
         "\374\001\012\021\001\001\042\001\012\063\000\176\000"s},
    };
    for (const Case& c : cases) {
        std::string got = Exchange(c.request);
        EXPECT_TRUE(got == c.reply) << c.what << "\n got " << Octal(got) << "\nwant " << Octal(c.reply);
    }
    EXPECT_EQ(log_.Text().substr(0, 52), "HX: read :  Unit: 0  |  Block:      4  |  ByteCount:");

    // With this switch at 0, an 'r' request without a mode byte gets the plain reply.
    hx_->PackData.ChangeState(0);
    EXPECT_TRUE(Exchange(Packet(ReadBody(0, 2, 5, 'r'))) == PlainReply(Block(2, 5)));
}

TEST_F(HxToolTest, PackedRecordsRestoreTheData)
{
    std::string data;
    // Each 300 bytes hold a run of 40 sevens and then 260 mixed bytes, more than the 255 that one
    // literal record can count, so the encoder has to split them.
    for (int i = 0; i < 2000; ++i)
        data.push_back(char(i % 300 < 40 ? 7 : i % 300 < 45 ? i : (i * 13) % 251));
    std::vector<uint8_t> records = PackRecords(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    std::string restored;
    // Unpacks by the rules of the test above, moving 3 bytes past a run and 1 + n past n literals.
    // The loop depends on the closing 0 record, as it has no other bound.
    for (size_t i = 0; records[i] != 0;) {
        if (records[i] == 1) {
            restored.append(records[i + 1] == 0 ? 256 : records[i + 1], char(records[i + 2]));
            i += 3;
        } else {
            restored.append(reinterpret_cast<const char*>(&records[i + 1]), records[i]);
            i += 1 + records[i];
        }
    }
    EXPECT_TRUE(restored == data);
}

TEST_F(HxToolTest, WriteLandsInTheFileOnlyWithItsChecksumRight)
{
    std::string data(1024, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = char(i * 3);
    std::string body = "CW\000"s + Le32(10) + Le16(1024) + data;
    std::string before = ReadFile(image_);
    // The sum given, 5, is wrong for this body. The data must stay out of the file until the sum
    // has been checked, so the whole image is compared.
    EXPECT_TRUE(Exchange(Packet(body, true, 5)) == "\375\000"s);
    EXPECT_TRUE(ReadFile(image_) == before);
    // Both messages share a line: the WRITE text has no line end of its own when the sum fails.
    EXPECT_EQ(log_.Text(), "HX: WRITE:  Unit: 0  |  Block:     10  |  ByteCount:  1024  HX: CheckSum ERROR !!!\n");

    EXPECT_TRUE(Exchange(Packet(body, true)) == Status('Y'));
    std::string after = ReadFile(image_);
    // 1024 bytes from block 10 cover blocks 10 and 11; the next two checks show that everything
    // before and after kept its content.
    EXPECT_TRUE(after.substr(10 * 512, 1024) == data);
    EXPECT_TRUE(after.substr(0, 10 * 512) == before.substr(0, 10 * 512));
    EXPECT_TRUE(after.substr(12 * 512) == before.substr(12 * 512));

    // No padding: a 3-byte write changes three bytes.
    EXPECT_TRUE(Exchange(Packet("CW\000"s + Le32(20) + Le16(3) + "xyz", true)) == Status('Y'));
    // The fourth byte comes from the copy taken before the writes, which still holds for block 20
    // because the earlier write touched just blocks 10 and 11.
    EXPECT_EQ(ReadFile(image_).substr(20 * 512, 4), "xyz"s + before[20 * 512 + 3]);
    EXPECT_TRUE(Exchange(Packet("CW\000"s + Le32(1600) + Le16(1) + "x", true)) == Status('F'));
    // A count of 0 leaves the packet without data: it is a packet of the wrong size.
    EXPECT_TRUE(Exchange(Packet("CW\000"s + Le32(1) + Le16(0), true)) == "\375\002RN\240\000"s);
    EXPECT_TRUE(Exchange(Packet("CW\003"s + Le32(1) + Le16(1) + "x", true)) == Status('F'));
}

// The start of a possible request is held back until it is complete or cannot become one. In the
// second case all bytes held so far go to the terminal in their order, the introducing ones
// included, and the host gets nothing.
TEST_F(HxToolTest, BytesThatAreNotProtocolGoToTheTerminal)
{
    struct Case {
        std::string in, atTerminal;
    } cases[] = {
        {"hello", "hello"},
        {"\001A"s, "\001A"s},
        {"\004A"s, "\004A"s},
        {"\004\010A"s, "\004\010A"s},
        {"\001\373EcHX"s, "\001\373EcHX"s},
        {"\001\373Q"s, "\001\373Q"s},
        {Packet("CR\000\000"s, false, 9), Packet("CR\000\000"s, false, 9)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Exchange(c.in), "");
        EXPECT_TRUE(tty_.Bytes() == c.atTerminal) << c.in;
    }
    // An echo text longer than the longest packet is broken: its bytes pass on.
    std::string longEcho = "\001\373EcHo"s + std::string(65537, 'e');
    EXPECT_EQ(Exchange(longEcho), "");
    EXPECT_TRUE(tty_.Bytes() == longEcho);
    // A proper echo is answered straight afterwards, so the broken one has left no state behind.
    EXPECT_EQ(Exchange("\001\373EcHoZ\000"s), "Z");
}

TEST_F(HxToolTest, KeysTypedDuringAWriteReachTheHostAtTheNextTickInOrder)
{
    std::string packet = Packet("CW\000"s + Le32(30) + Le16(1024) + std::string(1024, 'w'), true);
    // 500 bytes end in the middle of the 1024 data bytes, so the tool is still inside the write
    // when the keys come.
    Exchange(packet.substr(0, 500));
    tty_.out.Write('a');
    tty_.out.Write('b');
    EXPECT_EQ(host_.Bytes(), "");
    config_.RunTicks();
    EXPECT_EQ(host_.Bytes(), "ab");
    // Typed before the packet is complete, so it is held; the status reply goes out first and 'c'
    // does not follow by itself.
    tty_.out.Write('c');
    // Written directly, as Exchange would clear the "ab" that the next check expects.
    for (char c : packet.substr(500))
        host_.out.Write(uint8_t(c));
    EXPECT_TRUE(host_.Bytes() == "ab"s + Status('Y'));
    // A key typed after the write sends the waiting one ahead of itself, which gives "cd" and not
    // "dc".
    tty_.out.Write('d');
    EXPECT_TRUE(host_.Bytes() == "ab"s + Status('Y') + "cd");
}

// The BREAK runs on a thread of its own.
class HxToolThreadedTest : public HxToolTest {};

TEST_F(HxToolThreadedTest, BreakPutsBreakOnThenBreakOffOnTheHostLine)
{
    using Event = StreamEndpoint::Event;
    Exchange("\001\373BrEaK\000"s);
    EXPECT_EQ(log_.Text(), "HX: BREAK:  Delay: 0.3 ms\n");
    // Waits for the BREAK's thread, so that both events are recorded before they are read.
    hx_->StopThreads();
    auto events = host_.Events();
    ASSERT_EQ(events, (std::vector<Event>{{"BreakOn", 0}, {"BreakOff", 0}}));
    // A delay byte of 0 means 0.3 ms, or 300000 ns. The upper limit of 100 ms is wide to allow for
    // a busy machine.
    EXPECT_GE(events[1].atNs - events[0].atNs, 300000);
    EXPECT_LT(events[1].atNs - events[0].atNs, 100000000);

    // A nonzero byte is the delay in milliseconds. The second request skips Exchange so that the
    // events of the first are kept, giving four: on, off, on, off.
    Exchange("\001\373BrEaK\005"s);
    EXPECT_EQ(log_.Text(), "HX: BREAK:  Delay: 5 ms\n");
    for (char c : "\001\373BrEaK\002"s)  // waits for the BREAK before it
        host_.out.Write(uint8_t(c));
    hx_->StopThreads();
    events = host_.Events();
    ASSERT_EQ(events.size(), 4u);
    EXPECT_GE(events[1].atNs - events[0].atNs, 5000000);
    EXPECT_GE(events[2].atNs, events[1].atNs);
    EXPECT_GE(events[3].atNs - events[2].atNs, 2000000);
}

// A thread runs the BREAKs one at a time with at most one waiting, so the size request behind 400
// of them is still answered promptly.
TEST_F(HxToolThreadedTest, BreaksAskedForWhileOneRunsFoldIntoOneWaitingAndNeverHoldTheLine)
{
    using Clock = std::chrono::steady_clock;
    std::string requests;
    // Even requests ask for 255 ms and odd ones for 200. The last, i = 399, asks for 200, so a
    // waiting BREAK that kept just the latest delay would end too soon for the final check.
    for (int i = 0; i < 400; ++i)
        requests += "\001\373BrEaK"s + char(i % 2 ? 200 : 255);
    auto start = Clock::now();
    EXPECT_TRUE(Exchange(requests + Packet("Cs\000"s)) == "\375\006Rs\100\006\000\000\013\001"s);
    // Each BREAK waited for the one before: 400 x 255 ms.
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    hx_->StopThreads();
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    // The first BREAK and the one waiting behind it (one more if the requests outlasted the first).
    auto events = host_.Events();
    // Two events per BREAK: four for two BREAKs, six for three. The check stops the test here
    // because the lines below index from the end.
    ASSERT_GE(events.size(), 4u);
    EXPECT_LE(events.size(), 6u);
    ASSERT_EQ(events.size() % 2, 0u);
    EXPECT_EQ(events[events.size() - 2].name, "BreakOn");
    // The waiting one takes the longest delay folded into it.
    EXPECT_GE(events.back().atNs - events[events.size() - 2].atNs, 255000000);
}

// BadFrame and BreakOff keep their value on the way through, while BreakOn and ClearFIFO arrive
// with 0 whatever was sent. The baud rate change is not passed on.
TEST_F(HxToolTest, LineCommandsAreRelayedBothWaysAndNothingElse)
{
    using Event = StreamEndpoint::Event;
    host_.out.SendCommand(LineStatus::kBreakOn, 5);
    host_.out.SendCommand(LineStatus::kBadFrame, 7);
    host_.out.SendCommand(LineStatus::kBreakOff, 1234);
    host_.out.SendCommand(LineStatus::kClearFifo, 9);
    host_.out.SendCommand(LineStatus::kChangeBaudRate, 300);
    EXPECT_EQ(tty_.Events(),
              (std::vector<Event>{{"BreakOn", 0}, {"BadFrame", 7}, {"BreakOff", 1234}, {"ClearFIFO", 0}}));
    host_.Clear();
    tty_.out.SendCommand(LineStatus::kBreakOn, 3);
    tty_.out.SendCommand(LineStatus::kBadFrame, 4);
    tty_.out.SendCommand(LineStatus::kBreakOff, 55);
    tty_.out.SendCommand(LineStatus::kClearFifo, 1);
    EXPECT_EQ(host_.Events(),
              (std::vector<Event>{{"BreakOn", 0}, {"BadFrame", 4}, {"BreakOff", 55}, {"ClearFIFO", 0}}));

    // The terminal's question reaches the line, whose answer comes back through the tool.
    host_.Clear();
    tty_.Clear();
    // Set before the question is sent, since the answer is expected back within that call.
    host_.AnswerWith(LineStatus::kReportBaudRate, LineStatus::kBaudRateReported, 9600);
    tty_.in.SendCommand(LineStatus::kReportBaudRate, 0);
    EXPECT_EQ(host_.Events(), (std::vector<Event>{{"ReportBaudRate", 0}}));
    EXPECT_EQ(tty_.Events(), (std::vector<Event>{{"reply:BaudRateReported", 9600}}));
}

// The header takes the first 512 bytes, so block 0 starts at file offset 512. The count 30 in the
// header wins over the 40 blocks present: block 30 is in the file but gives 'F'.
TEST_F(HxToolTest, MzImageHasItsHeaderAndItsCountedSize)
{
    std::string mz(512 + 40 * 512, '\0');
    mz[0] = 'M';
    mz[1] = 'Z';
    mz[254] = 30;  // 30 blocks, fewer than the file holds
    for (size_t i = 512; i < mz.size(); ++i)
        mz[i] = char(i / 512 + 100);
    std::string path = config_.GetFolder() + "mz.dsk";
    WriteFile(path, mz);
    config_.WriteValue("HX.ini", "HX1", path.c_str());
    // Makes a new tool, so that the HX1 entry just written is taken up.
    Build();
    // 0305 is 'R' + 's'; the size bytes \036\000\000\000 add 30 to the sum.
    EXPECT_TRUE(Exchange(Packet("Cs\001"s)) == "\375\006Rs\036\000\000\000"s + Le16(0305 + 30));
    EXPECT_TRUE(Exchange(Packet(ReadBody(1, 0, 512))) == PlainReply(mz.substr(512, 512)));
    EXPECT_TRUE(Exchange(Packet(ReadBody(1, 30, 512))) == Status('F'));
    EXPECT_NE(config_.GetPrinted().find("HX: HX1 attached to ["), std::string::npos) << config_.GetPrinted();
}

}  // namespace
