// PlaySoundA: the player thread with a test sink in place of the device, and ALSA itself through a user
// configuration that routes the default device to a file, or to a card that is not there.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/layer.h"
#include "platform/win/win_api.h"

namespace {

using namespace std::chrono_literals;

// Holds each sound until the test lets it end.
class HoldingSink : public platform::win::SoundSink {
public:
    // Records the call before it blocks, so WaitPlayed can see a sound that is still being held.
    // The wait gives up the mutex while it sleeps, which is what lets Release and WaitPlayed get
    // in.
    void Play(const std::string& name, int rate, const std::vector<uint8_t>& samples) override
    {
        std::unique_lock<std::mutex> lock(m);
        played.push_back(name);
        rates.push_back(rate);
        sizes.push_back(samples.size());
        cv.notify_all();
        cv.wait(lock, [&] { return released > 0; });
        // Releases are counted, not signalled: each one lets a single Play end, and one made
        // before Play starts is kept, so that Play returns at once.
        released--;
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m);
        released++;
        // Play and WaitPlayed sleep on the same condition variable with different conditions, so
        // waking a single waiter could pick the wrong one.
        cv.notify_all();
    }
    // Counts sounds that have started, not ended, since the fixture was made: the second sound of
    // a test needs n = 2. Gives up with false after 5 seconds instead of hanging the run.
    bool WaitPlayed(size_t n)
    {
        std::unique_lock<std::mutex> lock(m);
        return cv.wait_for(lock, 5s, [&] { return played.size() >= n; });
    }

    std::mutex m;
    std::condition_variable cv;
    std::vector<std::string> played;
    std::vector<int> rates;
    std::vector<size_t> sizes;
    int released = 0;
};

class PlayerThreaded : public ::testing::Test {
protected:
    void SetUp() override
    {
        platform::win::RegisterWaveResource("TONE_A", 8000, std::vector<uint8_t>(400, 200));
        platform::win::RegisterWaveResource("TONE_B", 16000, std::vector<uint8_t>(800, 60));
        platform::win::SetSoundSink(&sink_);
    }
    void TearDown() override
    {
        // Spare releases: a test that stops at a failed ASSERT may leave a sound held in Play, and
        // the idle wait below would then never return. The sink is detached only after that wait,
        // and before sink_ itself is destroyed.
        for (int i = 0; i < 4; i++)
            sink_.Release();
        platform::win::WaitForSoundIdle();
        platform::win::SetSoundSink(nullptr);
    }
    HoldingSink sink_;
};

TEST_F(PlayerThreaded, AsyncReturnsAtOnceAndNoStopDropsWhileOnePlays)
{
    constexpr DWORD kFlags = SND_RESOURCE | SND_ASYNC | SND_NOSTOP;
    ASSERT_TRUE(PlaySoundA("TONE_A", nullptr, kFlags));
    ASSERT_TRUE(sink_.WaitPlayed(1));
    // TONE_A is still held inside the sink here, so the player is certainly busy and the refusal
    // does not depend on timing.
    EXPECT_FALSE(PlaySoundA("TONE_B", nullptr, kFlags));
    sink_.Release();
    platform::win::WaitForSoundIdle();
    EXPECT_TRUE(PlaySoundA("tone_b", nullptr, kFlags));  // names as resource names: any case
    ASSERT_TRUE(sink_.WaitPlayed(2));
    sink_.Release();
    platform::win::WaitForSoundIdle();
    // The vectors are read without the mutex, which works because the player is idle by now. The
    // request for "tone_b" reached the sink as "TONE_B".
    EXPECT_EQ(sink_.played, (std::vector<std::string>{"TONE_A", "TONE_B"}));
    EXPECT_EQ(sink_.rates, (std::vector<int>{8000, 16000}));
    EXPECT_EQ(sink_.sizes, (std::vector<size_t>{400, 800}));
}

TEST_F(PlayerThreaded, WithoutNoStopTheNewSoundFollowsAndUnknownNamesAreSilent)
{
    EXPECT_FALSE(PlaySoundA("NO_SUCH_WAVE", nullptr, SND_RESOURCE | SND_ASYNC));
    ASSERT_TRUE(PlaySoundA("TONE_A", nullptr, SND_RESOURCE | SND_ASYNC));
    ASSERT_TRUE(sink_.WaitPlayed(1));
    // Accepted although TONE_A is still held; it reaches the sink after the release below.
    EXPECT_TRUE(PlaySoundA("TONE_B", nullptr, SND_RESOURCE | SND_ASYNC));
    sink_.Release();
    ASSERT_TRUE(sink_.WaitPlayed(2));
    sink_.Release();
    platform::win::WaitForSoundIdle();
    EXPECT_EQ(sink_.played.size(), 2u);
}

// A HOME of its own whose .asoundrc says what the default device is; ALSA reads it at its first use in this
// process.
class AlsaHome {
public:
    explicit AlsaHome(const std::string& asoundrc)
    {
        folder =
            std::filesystem::temp_directory_path() / ("zv-sound-" + std::to_string(::getpid()) + "-" +
                                                      ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(folder);
        std::string text = asoundrc;
        // Puts the folder's path in place of each marker; 5 is the length of "@DIR@". The search
        // restarts from the beginning every time, so the path must not contain the marker itself.
        for (size_t at; (at = text.find("@DIR@")) != std::string::npos;)
            text.replace(at, 5, folder.string());
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before HOME points to it.
        std::ofstream(folder / ".asoundrc") << text;
        // HOME is not put back afterwards, so this type belongs in a process that ends with the
        // test.
        setenv("HOME", folder.c_str(), 1);
    }
    // Takes the files written by ALSA along with the folder, so they must be read while the object
    // is alive.
    ~AlsaHome() { std::filesystem::remove_all(folder); }
    std::filesystem::path folder;
};

std::vector<std::string>& Reports()
{
    static std::vector<std::string> reports;
    return reports;
}

// Copies the text, so the caller's pointer need not outlive the call. The list is a function's
// static, which lets a plain function reach it without a captured state.
void Record(const char* text)
{
    Reports().push_back(text);
}

// ALSA reads its configuration at its first use in a process, and the player reports a missing device once a
// process: each of the tests below does its work in a process of its own, whatever ran before it.
template <class Work>
void InOwnProcess(Work work)
{
    // This style runs the test program afresh for the child instead of only forking, so the child
    // does not inherit ALSA's loaded configuration or the player's state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Expectations that fail in the child are not seen by the parent, so they are turned into exit
    // code 1. _Exit skips the destructors of static objects.
    EXPECT_EXIT(
        {
            work();
            std::_Exit(::testing::Test::HasFailure() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0), "");
}

void FilePluginReceivesTheWaveAsItIs()
{
    AlsaHome home("pcm.!default { type file slave.pcm \"null\" file \"@DIR@/out.raw\" format \"raw\" }\n");
    std::vector<uint8_t> wave(1200);
    // The bytes wrap at 256 (i = 37 gives 259, stored as 3) and run through all 256 values before
    // repeating, so lost, shifted or converted samples show up in the comparison.
    for (size_t i = 0; i < wave.size(); i++)
        wave[i] = uint8_t(i * 7);
    platform::win::RegisterWaveResource("FILE_TONE", 8000, wave);
    Reports().clear();
    platform::win::SetSoundErrorReport(&Record);
    EXPECT_TRUE(PlaySoundA("FILE_TONE", nullptr, SND_RESOURCE | SND_SYNC));
    platform::win::WaitForSoundIdle();
    std::ifstream in(home.folder / "out.raw", std::ios::binary);
    std::vector<uint8_t> written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(written, wave);
    EXPECT_TRUE(Reports().empty());
}

void NoCardIsSilentWithOneReportAndNothingFromAlsa()
{
    AlsaHome home("pcm.!default { type hw card 29 }\nctl.!default { type hw card 29 }\n");
    platform::win::RegisterWaveResource("NO_CARD_TONE", 8000, std::vector<uint8_t>(100, 128));
    Reports().clear();
    platform::win::SetSoundErrorReport(&Record);
    ::testing::internal::CaptureStderr();
    // Three attempts, so that the single report expected below proves that repeats stay quiet.
    for (int i = 0; i < 3; i++) {
        auto start = std::chrono::steady_clock::now();
        PlaySoundA("NO_CARD_TONE", nullptr, SND_RESOURCE | SND_ASYNC);
        // Even without a device the asynchronous call has to come back quickly; the wait for the
        // player is outside the measured time.
        EXPECT_LT(std::chrono::steady_clock::now() - start, 100ms);
        platform::win::WaitForSoundIdle();
    }
    // Taken after the last idle wait, so anything printed from the player's thread is included.
    std::string alsaSaid = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(alsaSaid, "");
    // An assertion rather than an expectation, because the next line reads the first element.
    ASSERT_EQ(Reports().size(), 1u);
    EXPECT_NE(Reports()[0].find("no playback device"), std::string::npos) << Reports()[0];
}

TEST(SoundDevice, FilePluginReceivesTheWaveAsItIs)
{
    InOwnProcess(FilePluginReceivesTheWaveAsItIs);
}

TEST(SoundDevice, NoCardIsSilentWithOneReportAndNothingFromAlsa)
{
    InOwnProcess(NoCardIsSilentWithOneReportAndNothingFromAlsa);
}

}  // namespace
