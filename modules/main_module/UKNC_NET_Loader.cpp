/*
 * Loads a boot file into a machine that answers a probe byte on the line. OnTick probes while Load
 * is on, and OnByteReceived notes in phase_ whether the last byte was the expected answer.
 * SendBootFile then starts the handshake, during which received bytes are queued under queueLock_
 * and OnFastTick feeds them to TakeAnswer. The handshake ends in SendBody, which writes the whole
 * frame, or in Fail after too long a silence. Both return step_ to Idle, which lets a later
 * transfer begin.
 */
#include "modules/main_module/UKNC_NET_Loader.h"

#include <cstdio>
#include <new>

#include "modules/main_module/loader_tools.h"
#include "modules/main_module/main_module.h"
#include "platform/os/time.h"
#include "sorvex/line_status_commands.h"
#include "sorvex/string_format.h"

namespace {

constexpr char kLinkAlias[] = "UKNC_NET_Loader";
constexpr int kConfigMode = 0;
constexpr uint8_t kProbe = 052;
constexpr uint8_t kStart = 0376;
constexpr uint8_t kStarted = 0377;
constexpr uint8_t kReady = 0376;
constexpr uint8_t kHeader = 0377;
constexpr uint8_t kHeaderEnd = 033;
constexpr uint8_t kEscape = 0373;
constexpr uint8_t kEnd = 0374;

}  // namespace

std::vector<uint8_t> UkncNetFrame(uint8_t key, const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> frame{kHeader, key, kHeaderEnd};
    // Since ~key equals key ^ 0377, the sum starts as the XOR of all three header bytes. Data
    // bytes enter it before escaping: key 0 with the single byte 0373 gives 0377 ^ 033 ^ 0373 =
    // 037, while the body carries 0373 004.
    uint8_t sum = static_cast<uint8_t>(~key ^ kHeaderEnd);
    for (uint8_t b : data) {
        sum ^= b;
        if (b >= kEscape) {
            frame.push_back(kEscape);
            frame.push_back(static_cast<uint8_t>(~b));
        } else {
            frame.push_back(b);
        }
    }
    frame.insert(frame.end(), {kEnd, sum, 0, 0377, 0});
    return frame;
}

UKNC_NET_Loader::UKNC_NET_Loader(ConfigInterface* config, const char* objectName)
    : ObjectClass(config, "tool", "UKNC_NET_Loader", objectName, Main_module_Records().FindType("UKNC_NET_Loader"),
                  false),
      Input("stream", "ByteStream", "", this, MakeCallback<&UKNC_NET_Loader::OnByteReceived>(this)),
      Output("stream", "ByteStream", "", this), BootFile("BootFile", "", this, "", kConfigMode, false),
      BytesToSend("BytesToSend", "", this, 512, 0, 65536, {}, 0, kConfigMode, false),
      Load("Load", true, this, 0, false, false)
{
    if (GetInitState() <= 0 || *GetName() == '\0')
        return;
    Load.SetState(1);
    AddAfterInitCallback(MakeCallback<&UKNC_NET_Loader::CheckLinks>(this));
}

UKNC_NET_Loader::~UKNC_NET_Loader() = default;

void UKNC_NET_Loader::CheckLinks()
{
    if (CheckToolLinks(this, &Output, &Input, "\nUKNC_NET_Loader ERROR: Output Socket NOT linked !!!\n",
                       "\nUKNC_NET_Loader ERROR: Input Socket NOT linked !!!\n"))
        Load.Link(kLinkAlias, MakeCallback<&UKNC_NET_Loader::OnLoadChanged>(this), false, true);
}

void UKNC_NET_Loader::OnByteReceived(SocketData data, SocketClass*)
{
    const uint8_t c = static_cast<uint8_t>(data);
    // Only the latest byte counts: any byte other than the probe answer takes the readiness back.
    phase_ = c == kProbe ? 2 : 0;
    if (collecting_) {
        ScopedSpinLock hold(&queueLock_);
        queue_.push_back(c);
    }
}

void UKNC_NET_Loader::OnLoadChanged(const char*, int value)
{
    if (value != 1 || IsBusy())
        return;
    // Turning Load on again lets a file error be printed once more.
    fileErrorShown_ = false;
    if (CheckFile() && phase_ == 2)
        SendBootFile();
}

bool UKNC_NET_Loader::CheckFile()
{
    if (!CheckToolFile(this, BootFile.GetValue(), "\nUKNC_NET_Loader ERROR: No file to load !!!\n",
                       "\nUKNC_NET_Loader ERROR: File NOT found: [%s] !!!\n", &fileErrorShown_))
        return false;
    if (phase_ != 2) {
        Print(FormatTranslated("\nUKNC_NET_Loader: Waiting for UKNC NET..\n").c_str());
        return false;
    }
    return true;
}

void UKNC_NET_Loader::OnTick()
{
    // The end of a transfer is handled one tick later: Load goes off here, and clearing phase_
    // makes the next load wait for a new answer to the probe.
    if (finished_) {
        finished_ = false;
        phase_ = 0;
        Load.SetState(0);
        return;
    }
    if (IsBusy() || Load.GetState() != 1)
        return;
    Output.SendCommand(LineStatus::kClearFifo, 0);
    Send(kProbe);
    // phase_ is tested first so that CheckFile does not print its waiting message at every tick.
    if (phase_ == 2 && CheckFile())
        SendBootFile();
}

void UKNC_NET_Loader::SendBootFile()
{
    Print(FormatTranslated("\nUKNC_NET_Loader: Loading file: [%s]\n", BootFile.GetShortPath()).c_str());
    {
        // Old bytes are removed and collecting is turned on before kStart goes out, so that even
        // an immediate answer is kept and nothing earlier is taken for one.
        ScopedSpinLock hold(&queueLock_);
        queue_.clear();
        collecting_ = true;
    }
    step_ = Step::AwaitStart;
    waitingSince_ = platform::GetTickCount();
    Start();
    Send(kStart);
}

void UKNC_NET_Loader::OnFastTick()
{
    if (!IsBusy())
        return;
    std::vector<uint8_t> answers;
    {
        // The queue is emptied in one swap, so the lock is not held while TakeAnswer sends, when
        // new bytes may arrive and need it.
        ScopedSpinLock hold(&queueLock_);
        answers.swap(queue_);
    }
    for (uint8_t b : answers)
        if (!TakeAnswer(b))
            return;
    // Any received byte restarts the time limit, even one that the current step ignores.
    if (!answers.empty())
        waitingSince_ = platform::GetTickCount();
    else if (platform::GetTickCount() - waitingSince_ > kAnswerTimeoutMs)
        Fail();
}

bool UKNC_NET_Loader::TakeAnswer(uint8_t byte)
{
    switch (step_) {
        case Step::AwaitStart:
            // Other bytes are skipped without a reply. A full exchange is 0377, any byte, the key,
            // then 0376; the first three are each answered with 0, the last with the frame.
            if (byte == kStarted) {
                Send(0);
                step_ = Step::AwaitFirst;
            }
            return true;
        case Step::AwaitFirst:
            Send(0);
            step_ = Step::AwaitKey;
            return true;
        case Step::AwaitKey:
            key_ = byte;
            Send(0);
            step_ = Step::AwaitReady;
            return true;
        case Step::AwaitReady:
            // Each byte before kReady is answered with another 0 and the step stays the same.
            if (byte != kReady) {
                Send(0);
                return true;
            }
            SendBody();
            return false;
        case Step::Idle: break;
    }
    return false;
}

void UKNC_NET_Loader::SendBody()
{
    for (uint8_t b : UkncNetFrame(key_, ReadBootFile(BootFile.GetValue(), BytesToSend.GetValue())))
        Send(b);
    collecting_ = false;
    step_ = Step::Idle;
    Stop();
    finished_ = true;
}

void UKNC_NET_Loader::Fail()
{
    collecting_ = false;
    step_ = Step::Idle;
    Stop();
    // A new attempt must see a fresh answer to the probe.
    phase_ = 0;
    PrintError(FormatTranslated("\nUKNC_NET_Loader ERROR: No answer from UKNC NET !!!\n").c_str());
    Load.SetState(0);
}

ObjectClass* CreateUKNC_NET_Loader(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) UKNC_NET_Loader(parent, objectName);
}
