// PlaySoundA: registered waves played through ALSA by one player thread. A request only hands the wave to the
// thread, so no caller ever waits for the device unless it asks for a synchronous sound. Without a device the
// program stays silent and says so once.
#include <alsa/asoundlib.h>

#include <condition_variable>
#include <cstdarg>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/win/core.h"
#include "platform/win/layer.h"

namespace {

// One registered sound. It is reached only through pointers to const, so the player thread can
// read the samples without a lock while other threads register or look up waves.
struct Wave {
    std::string name;
    int rate;
    std::vector<uint8_t> samples;
};

// Guards the map alone and is released before the player's own mutex is taken, so the two are
// never held together.
std::mutex gWavesMutex;
std::map<std::string, std::shared_ptr<const Wave>>& Waves()
{
    static std::map<std::string, std::shared_ptr<const Wave>> waves;
    return waves;
}

// The returned pointer shares ownership: a wave that is replaced in the map while it plays stays
// alive until the player lets go of it.
std::shared_ptr<const Wave> FindWave(LPCSTR name)
{
    std::lock_guard<std::mutex> lock(gWavesMutex);
    auto it = Waves().find(platform::win::detail::ResourceKey(name));
    return it == Waves().end() ? nullptr : it->second;
}

// ALSA prints its configuration troubles on standard error; the player reports once on its own.
void SilentAlsa(const char*, int, const char*, int, const char*, ...) {}

// The longest wait for room in the device's buffer before Cut() is asked again, and so roughly the
// delay of a stop.
constexpr int kWriteWaitMs = 20;
constexpr unsigned kLatencyUs = 100000;

// Holds one playing wave and one slot for the next. Callers change the state under mutex_ and wake
// the thread; Run() takes the slot, plays without the lock and reports back through done_.
class Player {
public:
    ~Player()
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // quit_ ends the loop in Run(), cut_ ends the wave being written. Without cut_ the
            // join would last as long as the sound.
            quit_ = true;
            cut_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }

    // False when the sound is dropped (nostop while one plays).
    bool Request(std::shared_ptr<const Wave> wave, bool noStop, bool wait)
    {
        std::unique_lock<std::mutex> lock(mutex_);
        if (quit_)
            return false;
        // A wave still in the slot counts as playing, since the thread may not have picked it up
        // yet.
        if (noStop && (playing_ || next_))
            return false;
        if (!thread_.joinable())
            thread_ = std::thread(&Player::Run, this);
        // There is no queue: a newer wave replaces one that is still waiting, which is then never
        // heard.
        next_ = std::move(wave);
        cut_ = playing_;
        // The request's ticket. A synchronous caller waits until finished_ reaches it; if request
        // 2 replaces request 1, both callers are released when 2 ends.
        uint64_t mine = ++requested_;
        wake_.notify_all();
        if (wait)
            done_.wait(lock, [&] { return finished_ >= mine || quit_; });
        return true;
    }

    void Stop()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        next_ = nullptr;
        cut_ = playing_;
        // Releases synchronous callers at once, although the thread may still be closing the
        // device. WaitIdle() goes on waiting for that, as playing_ is still true.
        finished_ = requested_;
        done_.notify_all();
    }

    void WaitIdle()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return (!playing_ && !next_) || quit_; });
    }

    void SetSink(platform::win::SoundSink* sink)
    {
        // Run() copies the pointer when it takes a wave, so the change counts from the next wave
        // on and the old sink may still be in use after this returns.
        std::lock_guard<std::mutex> lock(mutex_);
        sink_ = sink;
    }

    void SetReport(void (*report)(const char*))
    {
        std::lock_guard<std::mutex> lock(mutex_);
        report_ = report;
    }

private:
    void Run()
    {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return quit_ || next_; });
            if (quit_)
                break;
            std::shared_ptr<const Wave> wave = std::move(next_);
            next_ = nullptr;
            playing_ = true;
            cut_ = false;
            uint64_t serial = requested_;
            platform::win::SoundSink* sink = sink_;
            // Playing must not hold the lock: Cut() and Report() take the same mutex and would
            // deadlock, and callers could neither stop nor replace the sound.
            lock.unlock();
            if (sink)
                sink->Play(wave->name, wave->rate, wave->samples);
            else
                PlayOnDevice(*wave);
            lock.lock();
            playing_ = false;
            // finished_ never goes back. With wave 5 playing, request 6 and then Stop() set it to
            // 6; the end of wave 5 must not lower it to 5.
            if (!next_ && finished_ < serial)
                finished_ = serial;
            done_.notify_all();
        }
        lock.unlock();
        if (alsaUsed_)
            snd_config_update_free_global();
    }

    bool Cut()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return cut_;
    }

    void Report(const std::string& text)
    {
        void (*report)(const char*);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (reported_)
                return;
            // Set even when no report function is installed, so only the first trouble counts. The
            // function is called after the lock is released and may therefore call back into the
            // player.
            reported_ = true;
            report = report_;
        }
        if (report)
            report(text.c_str());
    }

    void PlayOnDevice(const Wave& wave)
    {
        if (!alsaUsed_) {
            alsaUsed_ = true;
            snd_lib_error_set_handler(&SilentAlsa);
        }
        snd_pcm_t* pcm = nullptr;
        // Non-blocking: a device held by another program must not stall the player.
        int err = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
        if (err < 0) {
            Report(std::string("Sound: no playback device, the program stays silent (") + snd_strerror(err) + ")");
            return;
        }
        err = snd_pcm_set_params(pcm, SND_PCM_FORMAT_U8, SND_PCM_ACCESS_RW_INTERLEAVED, 1, unsigned(wave.rate), 1,
                                 kLatencyUs);
        if (err < 0) {
            Report(std::string("Sound: the playback device refuses 8-bit mono sound (") + snd_strerror(err) + ")");
            snd_pcm_close(pcm);
            return;
        }
        const uint8_t* data = wave.samples.data();
        // With 8-bit mono one frame is one byte, so the same count serves as bytes for data and as
        // frames for ALSA.
        snd_pcm_uframes_t left = wave.samples.size();
        while (left > 0 && !Cut()) {
            snd_pcm_sframes_t n = snd_pcm_writei(pcm, data, left);
            // The buffer is full. The wait is short so that the loop soon checks for a cut again.
            if (n == -EAGAIN) {
                snd_pcm_wait(pcm, kWriteWaitMs);
                continue;
            }
            if (n < 0) {
                // Recovers from an underrun or a suspended device. Nothing was written, so the
                // same samples are tried again.
                if (snd_pcm_recover(pcm, int(n), 1) < 0)
                    break;
                continue;
            }
            data += n;
            left -= snd_pcm_uframes_t(n);
        }
        if (Cut()) {
            snd_pcm_drop(pcm);
        } else {
            // What is left in the device's buffer plays out; at most the latency above.
            snd_pcm_nonblock(pcm, 0);
            // Draining needs the blocking mode set just before; in non-blocking mode it would
            // return at once and the close would clip the end of the sound.
            snd_pcm_drain(pcm);
        }
        snd_pcm_close(pcm);
    }

    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::thread thread_;
    std::shared_ptr<const Wave> next_;
    bool playing_ = false;
    bool cut_ = false;
    bool quit_ = false;
    bool reported_ = false;
    bool alsaUsed_ = false;  // player thread only
    uint64_t requested_ = 0, finished_ = 0;
    platform::win::SoundSink* sink_ = nullptr;
    void (*report_)(const char*) = nullptr;
};

// Joined when the program exits.
Player& ThePlayer()
{
    static Player player;
    return player;
}

}  // namespace

BOOL PlaySoundA(LPCSTR name, HMODULE, DWORD flags)
{
    // A null name and SND_PURGE both stop the current sound and drop the waiting one.
    if (name == nullptr || (flags & SND_PURGE)) {
        ThePlayer().Stop();
        return TRUE;
    }
    std::shared_ptr<const Wave> wave = FindWave(name);
    if (!wave || wave->samples.empty() || wave->rate <= 0)
        return FALSE;
    return ThePlayer().Request(std::move(wave), (flags & SND_NOSTOP) != 0, (flags & SND_ASYNC) == 0) ? TRUE : FALSE;
}

namespace platform::win {

void RegisterWaveResource(const char* name, int sampleRate, std::vector<uint8_t> samples)
{
    // The same key function as in FindWave(), so both sides agree on a name. Registering a name
    // again replaces its wave.
    std::string key = detail::ResourceKey(name);
    auto wave = std::make_shared<const Wave>(Wave{key, sampleRate, std::move(samples)});
    std::lock_guard<std::mutex> lock(gWavesMutex);
    Waves()[key] = std::move(wave);
}

void SetSoundSink(SoundSink* sink)
{
    ThePlayer().SetSink(sink);
}

void SetSoundErrorReport(void (*report)(const char* text))
{
    ThePlayer().SetReport(report);
}

void WaitForSoundIdle()
{
    ThePlayer().WaitIdle();
}

}  // namespace platform::win
