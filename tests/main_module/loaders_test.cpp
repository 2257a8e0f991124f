// The ODT loader and the UKNC boot loaders against a test machine at the other end of their
// ByteStream pair, driven tick by tick as the clock drives them.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "modules/main_module/ODT_Loader.h"
#include "modules/main_module/UKNC_NET_Loader.h"
#include "modules/main_module/UKNCcomSender.h"
#include "support/manual_ticks.h"
#include "support/stream_endpoint.h"
#include "support/test_config.h"
#include "support/text_count.h"

namespace {

using manual_ticks::gNow;

// A loader linked both ways to a machine; settings are key=value lines of its section.
template <class Loader>
class LoaderRig {
public:
    LoaderRig() : machine("ByteStream") {}
    // Call this before Begin, which builds the loader under the name "Ld"; the settings of that
    // name live in the section "Ld.ini".
    void Set(const char* key, const std::string& value) { config.WriteValue("Ld.ini", key, value.c_str()); }
    // The loader made with the settings, linked, its states loaded.
    void Begin()
    {
        // Both links come before LoadInitialStates, because a loader with an unlinked socket has
        // reported an error once its states are loaded. The machine's "in" collects what the
        // loader sends, and "out" feeds the loader.
        loader = std::make_unique<Loader>(&config, "Ld");
        loader->GetSocketOwner()->Connect(&machine.in, "");
        loader->GetSocketOwner()->Connect(&machine.out, "");
        loader->LoadInitialStates();
    }
    std::string File(const std::string& name, const std::string& content)
    {
        // The temporary stream is destroyed at the end of this statement, so the file is flushed
        // and closed before its path is handed out. Binary mode keeps CR, LF and bytes above 0177
        // as given, which the script and boot tests depend on.
        std::ofstream(config.GetFolder() + name, std::ios::binary) << content;
        return config.GetFolder() + name;
    }
    void Send(const std::string& bytes)
    {
        for (char c : bytes)
            machine.out.Write(uint8_t(c));
    }
    // Bytes the loader sent since the last call.
    std::string Sent()
    {
        std::string all = machine.Bytes();
        // The machine keeps every byte it has received, so seen_ marks where the last call
        // stopped. With nothing new, seen_ equals the size and substr gives an empty string.
        std::string fresh = all.substr(seen_);
        seen_ = all.size();
        return fresh;
    }
    void Tick(uint32_t ms = 150)
    {
        // The clock moves first, so the handlers already see the new time. Only the slow tick runs
        // here; script characters and handshake answers need FastTicks.
        gNow += ms;
        config.RunTicks();
    }
    // n fast ticks of 15 ms; the bytes sent meanwhile.
    std::string FastTicks(int n)
    {
        for (int i = 0; i < n; ++i) {
            gNow += 15;
            config.RunFastTicks();
        }
        // The result also holds bytes sent earlier and not yet collected, for example by a slow
        // Tick just before.
        return Sent();
    }

    TestConfig config;
    StreamEndpoint machine;
    // Declared after config and machine so that it is destroyed first, while the objects it was
    // built on and linked to still exist.
    std::unique_ptr<Loader> loader;

private:
    size_t seen_ = 0;
};

class LoadersTest : public ::testing::Test {
protected:
    void SetUp() override { manual_ticks::Install(1000); }
    void TearDown() override { manual_ticks::Remove(); }
};

TEST_F(LoadersTest, UnlinkedLoadersSayWhichSocketAndStayInert)
{
    TestConfig config;
    ODT_Loader odt(&config, "Odt");
    UKNCcomSender com(&config, "Com");
    UKNC_NET_Loader net(&config, "Net");
    StreamEndpoint machine("ByteStream");
    // Each loader lacks something different: odt has no link at all, com has only its output and
    // net only its input. The expected errors follow the order of the LoadInitialStates calls
    // below.
    com.GetSocketOwner()->Connect(&machine.in, "");
    net.GetSocketOwner()->Connect(&machine.out, "");
    odt.LoadInitialStates();
    com.LoadInitialStates();
    net.LoadInitialStates();
    EXPECT_EQ(config.GetErrors(), "\nODT_Loader ERROR: Output Socket NOT linked !!!\n"
                                  "\nODT_Loader ERROR: Input Socket NOT linked !!!\n"
                                  "\nUKNCcomSender ERROR: Input Socket NOT linked !!!\n"
                                  "\nUKNC_NET_Loader ERROR: Output Socket NOT linked !!!\n");
    EXPECT_NE(config.GetLastErrorTime(), 0u);
    // Twenty ticks of 150 ms make 3 seconds, during which the one linked output, that of com, must
    // stay silent.
    for (int i = 0; i < 20; ++i) {
        gNow += 150;
        config.RunTicks();
    }
    EXPECT_EQ(machine.Bytes(), "");
}

// The machine's ODT: prompt, then the answers the loader waits for.
TEST_F(LoadersTest, OdtScriptGoesOutAfterPromptAndQuietWithItsWaits)
{
    LoaderRig<ODT_Loader> rig;
    // Byte 0254 opens a comment that runs to the end of the line. Neither its text nor the CR LF
    // after it is sent; a single LF goes out in their place.
    rig.Set("ScriptFile", rig.File("s.odt", std::string("1000/012700") + char(0254) + " load R0\r\n"));
    rig.Begin();
    EXPECT_EQ(rig.config.GetPrinted(), "\nODT_Loader: Waiting for ODT prompt: @\n");

    rig.Send("\r\n@");
    // The prompt wait is left at its default here, so two steps of 500 ms land just before and
    // exactly on the one second limit.
    rig.Tick(500);
    EXPECT_FALSE(rig.loader->IsLoading());  // not quiet for a second yet
    rig.Tick(500);
    ASSERT_TRUE(rig.loader->IsLoading());
    EXPECT_NE(rig.config.GetPrinted().find("\nODT_Loader: Loading script file: ["), std::string::npos);

    // Each digit waits for its echo; a wrong one is reported and waited past.
    EXPECT_EQ(rig.FastTicks(3), "1");
    rig.Send("2");
    EXPECT_EQ(rig.FastTicks(3), "");
    EXPECT_NE(rig.config.GetWarnings().find("\nODT_Loader ERROR: Echo NOT matched: Sent: 1 ; Echo: 2 !!!\n"),
              std::string::npos);
    const char* next[] = {"0", "0", "0", "/"};
    // Each pass sends the echo of the character before and expects the next one: echo "1" releases
    // "0", and the last "0" releases "/". The first pass also shows that the right echo still
    // counts after the wrong one.
    for (int i = 0; i < 4; ++i) {
        rig.Send(std::string(1, "1000"[i]));
        EXPECT_EQ(rig.FastTicks(3), next[i]) << i;
    }
    // "/" waits for the blank after the old contents.
    rig.Send("/000000");
    EXPECT_EQ(rig.FastTicks(3), "");
    rig.Send(" ");
    // The blank releases the first digit, and each echo the one after it. The echo of the final
    // "0" is sent in the last pass and lets the line end out below.
    for (char c : std::string("012700")) {
        EXPECT_EQ(rig.FastTicks(3), std::string(1, c));
        rig.Send(std::string(1, c));
    }
    // The comment ends the location with LF, which waits for the next location's blank.
    EXPECT_EQ(rig.FastTicks(3), "\n");
    // The machine opens the next location by itself, printing its address and contents. The digits
    // and the "/" in that text must not release the wait; only the blank does.
    rig.Send("\r\n001002/000000");
    EXPECT_EQ(rig.FastTicks(3), "");
    rig.Send(" ");
    EXPECT_EQ(rig.FastTicks(3), "");  // the script has ended
    // The end of the script is noticed in the fast tick, but the Load switch is checked after a
    // slow one, which is what returns it to 0.
    rig.Tick();
    EXPECT_EQ(rig.loader->Load.GetState(), 0);
    EXPECT_FALSE(rig.loader->IsLoading());
}

TEST_F(LoadersTest, OdtLineEndsBecomeCrAndWaitForThePrompt)
{
    struct Case {
        std::string script, sent;
    };
    const Case cases[] = {
        {"A\r\nB", "A\r"
                   "B"},  // CR LF is one CR
        {"A\nB", "A\r"
                 "B"},                                 // a lone LF is a CR
        {"A\r", "A\r"},                                // a CR at the very end goes alone
        {std::string("A") + char(0254) + "x", "A\n"},  // a comment up to the end
    };
    for (const Case& c : cases) {
        LoaderRig<ODT_Loader> rig;
        rig.Set("ScriptFile", rig.File("s.odt", c.script));
        rig.Begin();
        rig.loader->PromptChar.SetValue("");
        rig.Send("\nZ");  // with no prompt character, any one after a line end counts
        // One step of 1000 ms covers the whole default quiet time, so the load starts on this very
        // tick.
        rig.Tick(1000);
        ASSERT_TRUE(rig.loader->IsLoading()) << c.script;
        std::string sent;
        // One tick at a time, so that the answer can be given right after a line end. Letters get
        // no echo here and still go out; only CR and LF hold the script until "@" arrives. Ten
        // ticks leave spare ones to expose surplus bytes, since the longest result has three.
        for (int i = 0; i < 10; ++i) {
            std::string part = rig.FastTicks(1);
            sent += part;
            if (part == "\r" || part == "\n")
                rig.Send("@");  // "@" releases the waits
        }
        EXPECT_EQ(sent, c.sent) << c.script;
    }
}

TEST_F(LoadersTest, OdtLoadOffCancelsAndFileErrorsShowOncePerArming)
{
    LoaderRig<ODT_Loader> rig;
    rig.Set("Wait_at_Prompt_sec", "0");
    rig.Set("ScriptFile", rig.config.GetFolder() + "none.odt");
    rig.Begin();
    rig.Send("\r@");
    // The switch stays armed through five ticks with the prompt already seen, yet the missing file
    // is reported just once.
    for (int i = 0; i < 5; ++i)
        rig.Tick();
    EXPECT_EQ(Count(rig.config.GetErrors(), "\nODT_Loader ERROR: Script file NOT found: ["), 1u);
    // Switching off and on arms the loader anew, which allows the message a second time. No new
    // prompt is sent, so the one seen earlier still counts.
    rig.loader->Load.ChangeState(0);
    rig.loader->Load.ChangeState(1);
    rig.Tick();
    EXPECT_EQ(Count(rig.config.GetErrors(), "Script file NOT found"), 2u);

    // A changed file name is picked up while the loader is armed, without another off and on.
    rig.loader->ScriptFile.SetValue(rig.File("s.odt", "123").c_str());
    rig.Tick();
    ASSERT_TRUE(rig.loader->IsLoading());
    EXPECT_EQ(rig.FastTicks(2), "1");
    rig.loader->Load.ChangeState(0);
    // This echo would normally release "2"; after the cancel it must release nothing.
    rig.Send("1");
    EXPECT_EQ(rig.FastTicks(3), "");
    EXPECT_FALSE(rig.loader->IsLoading());
}

TEST_F(LoadersTest, OdtScriptGoesOutOnceWhenThePromptFollowsItsLastLineAtOnce)
{
    LoaderRig<ODT_Loader> rig;
    rig.Set("Wait_at_Prompt_sec", "0");
    rig.Set("ScriptFile", rig.File("s.odt", "A\r"));
    rig.Begin();
    rig.Send("\r\n@");
    rig.Tick();
    ASSERT_TRUE(rig.loader->IsLoading());
    std::string sent = rig.FastTicks(2);
    // The prompt arrives before any slow tick has run since the last byte. With a zero wait that
    // prompt is enough to start a load, so the finished script must not be taken for one still
    // waiting to go.
    rig.Send("\r\n@");  // the machine's prompt after the last line
    sent += rig.FastTicks(2);
    // Slow ticks could start a second load and fast ticks would send it, so both are run in turn
    // to make a repeat visible.
    for (int i = 0; i < 4; ++i) {
        rig.Tick();
        sent += rig.FastTicks(4);
    }
    EXPECT_EQ(sent, "A\r");
    EXPECT_EQ(rig.loader->Load.GetState(), 0);
    EXPECT_FALSE(rig.loader->IsLoading());
}

BootDateTime March2014()
{
    return {2014, 3, 1, 13, 5, 7};
}

TEST_F(LoadersTest, ComSenderStampsTheBlockAndSendsBytesToSend)
{
    LoaderRig<UKNCcomSender> rig;
    std::string file(600, '\0');
    // A varied pattern, so that a shifted or missing byte shows. The file is 88 bytes longer than
    // the 512 that are expected to go out.
    for (size_t i = 0; i < file.size(); ++i)
        file[i] = char(i * 7);
    rig.Set("Wait_at_Prompt_sec", "0");
    rig.Set("BootFile", rig.File("boot.bin", file));
    rig.Begin();
    rig.loader->SetClock(&March2014);
    EXPECT_NE(rig.config.GetPrinted().find("\nUKNCcomSender: Waiting for prompt: @\n"), std::string::npos);
    rig.Send("@x");  // a byte after the prompt cancels the readiness
    rig.Tick();
    EXPECT_EQ(rig.Sent(), "");
    rig.Send("@");
    rig.Tick();
    std::string sent = rig.Sent();
    ASSERT_EQ(sent.size(), 512u);
    EXPECT_EQ(sent.substr(0, 504), file.substr(0, 504));
    // The stamp replaces bytes 504 to 509 only; the last two bytes of the block still come from
    // the file. The length is given because the text contains a zero byte.
    EXPECT_EQ(sent.substr(504, 6), std::string("\043\000\226\360\052\114", 6));
    EXPECT_EQ(sent.substr(510), file.substr(510, 2));
    rig.Tick();
    EXPECT_EQ(rig.loader->Load.GetState(), 0);
    rig.Send("@");
    rig.Tick();
    EXPECT_EQ(rig.Sent(), "");  // not armed
}

TEST_F(LoadersTest, ComSenderPromptsAtOrBelowBlankShowTheirCode)
{
    LoaderRig<UKNCcomSender> rig;
    // The setting holds two characters, a backslash and "r", which the loader turns into CR. Being
    // unprintable, it is shown as its octal code 015.
    rig.Set("PromptChar", "\\r");
    rig.Set("BootFile", rig.File("boot.bin", "x"));
    rig.Begin();
    EXPECT_NE(rig.config.GetPrinted().find("\nUKNCcomSender: Waiting for prompt: 015\n"), std::string::npos)
        << rig.config.GetPrinted();
}

TEST_F(LoadersTest, DateWordsOfTheStamp)
{
    struct Case {
        BootDateTime when;
        uint8_t bytes[6];
    };
    // Two words hold the time in fiftieths of a second, high word first, each word low byte first.
    // 13:05:07 is 47107 s, or 2355350 ticks, 0x23F096. The date word is age << 14 | month << 10 |
    // day << 5 | year, counted from 1972 in ages of 32 years: 2014 is 42, so age 1 and year 10,
    // giving 0x4C2A.
    const Case cases[] = {
        {{2014, 3, 1, 13, 5, 7}, {043, 0, 0226, 0360, 052, 0114}},
        {{2015, 12, 31, 0, 0, 0}, {0, 0, 0, 0, 0xEB, 0x73}},            // age 01, year field 11
        {{2003, 1, 1, 23, 59, 59}, {0x41, 0, 0xCE, 0xEA, 0x3F, 0x04}},  // age 0 up to 2003
    };
    for (const Case& c : cases) {
        uint8_t block[512] = {};
        StampUkncDateTime(block, c.when);
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ(block[504 + i], c.bytes[i]) << c.when.year << " byte " << i;
    }
}

TEST_F(LoadersTest, NetFrameEscapesAndSums)
{
    struct Case {
        uint8_t key;
        std::vector<uint8_t> data, frame;
    };
    // Data bytes from 0373 up become 0373 followed by 0377 minus the byte, so 0375 goes as 0373
    // 002, while 0372 goes as it is. The sum after 0374 is the XOR of 0377, the key, 033 and the
    // data before escaping; in the first case that gives 015.
    const Case cases[] = {
        {0125, {0375, 0101, 0}, {0377, 0125, 033, 0373, 002, 0101, 0, 0374, 015, 0, 0377, 0}},
        {0,
         {0373, 0374, 0376, 0377, 0372},
         {0377, 0, 033, 0373, 004, 0373, 003, 0373, 001, 0373, 000, 0372, 0374,
          uint8_t(0377 ^ 033 ^ 0373 ^ 0374 ^ 0376 ^ 0377 ^ 0372), 0, 0377, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(UkncNetFrame(c.key, c.data), c.frame);
}

TEST_F(LoadersTest, NetLoaderProbesThenRunsTheHandshakeOnTheFastTick)
{
    LoaderRig<UKNC_NET_Loader> rig;
    rig.Set("BootFile", rig.File("net.bin", std::string("\375\101\000", 3)));
    rig.Begin();
    for (int i = 0; i < 3; ++i)
        rig.Tick();
    EXPECT_EQ(rig.Sent(), "***");
    EXPECT_EQ(Count(rig.config.GetPrinted(), "\nUKNC_NET_Loader: Waiting for UKNC NET..\n"), 1u);
    EXPECT_EQ(rig.machine.Events().size(), 3u);  // ClearFIFO before each probe
    EXPECT_EQ(rig.machine.Events()[0].name, "ClearFIFO");

    // The answer starts the handshake: this slow tick still sends a "*", then 0376, and from here
    // the fast tick carries the exchange.
    rig.Send("*");
    rig.Tick();
    EXPECT_EQ(rig.Sent(), std::string("*\376"));
    ASSERT_TRUE(rig.loader->IsBusy());
    rig.Tick();
    EXPECT_EQ(rig.Sent(), "");  // no probes while busy
    EXPECT_EQ(rig.FastTicks(2), "");
    rig.Send("\001\377");  // only 0377 goes on
    EXPECT_EQ(rig.FastTicks(1), std::string(1, '\0'));
    rig.Send("\061");
    EXPECT_EQ(rig.FastTicks(1), std::string(1, '\0'));
    rig.Send("\125");  // the key
    EXPECT_EQ(rig.FastTicks(1), std::string(1, '\0'));
    rig.Send("\007\010");
    EXPECT_EQ(rig.FastTicks(1), std::string(2, '\0'));  // one 000 per byte
    // Asks for the data. The reply is the frame from NetFrameEscapesAndSums, built with the key
    // 0125 received above and the three bytes of the file.
    rig.Send("\376");
    EXPECT_EQ(rig.FastTicks(1), std::string("\377\125\033\373\002\101\000\374\015\000\377\000", 12));
    EXPECT_FALSE(rig.loader->IsBusy());
    rig.Tick();
    EXPECT_EQ(rig.loader->Load.GetState(), 0);
    rig.Tick();
    EXPECT_EQ(rig.Sent(), "");
}

TEST_F(LoadersTest, NetLoaderGivesUpAfterSilence)
{
    LoaderRig<UKNC_NET_Loader> rig;
    rig.Set("BootFile", rig.File("net.bin", "abc"));
    rig.Begin();
    rig.Send("*");
    rig.Tick();
    ASSERT_TRUE(rig.loader->IsBusy());
    // An accepted byte starts the wait for the next one; the single fast tick below takes it in.
    rig.Send("\377");
    rig.FastTicks(1);
    // The division rounds down, so the time passed is at most the timeout and the loader must
    // still be waiting. Two more ticks add 30 ms, which passes the limit whatever the remainder
    // was.
    rig.FastTicks(UKNC_NET_Loader::kAnswerTimeoutMs / 15);
    EXPECT_TRUE(rig.loader->IsBusy());
    rig.FastTicks(2);
    EXPECT_FALSE(rig.loader->IsBusy());
    EXPECT_NE(rig.config.GetErrors().find("\nUKNC_NET_Loader ERROR: No answer from UKNC NET !!!\n"), std::string::npos);
    // Giving up clears Load by itself, with no slow tick in between, unlike the end of a
    // successful load.
    EXPECT_EQ(rig.loader->Load.GetState(), 0);
}

TEST_F(LoadersTest, MissingBootFileIsReportedOncePerArming)
{
    LoaderRig<UKNC_NET_Loader> rig;
    rig.Begin();
    rig.Send("*");
    for (int i = 0; i < 4; ++i)
        rig.Tick();
    EXPECT_EQ(Count(rig.config.GetErrors(), "\nUKNC_NET_Loader ERROR: No file to load !!!\n"), 1u);
    EXPECT_FALSE(rig.loader->IsBusy());
    // No tick runs between arming and the check, so the second report must come from the switch
    // itself.
    rig.loader->Load.ChangeState(0);
    rig.loader->Load.ChangeState(1);
    EXPECT_EQ(Count(rig.config.GetErrors(), "No file to load"), 2u);
}

}  // namespace
