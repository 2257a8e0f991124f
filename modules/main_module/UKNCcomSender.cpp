/*
 * Sends a boot file over a byte stream once the other side shows its prompt character.
 * OnByteReceived keeps phase_ at 2 while the prompt is the last byte received, and OnTick starts
 * the transfer after the line has then been quiet for the set time. Turning Load on with the
 * prompt already seen sends at once. SendBootFile writes all bytes in one call and leaves it to
 * the next tick to turn Load off.
 */
#include "modules/main_module/UKNCcomSender.h"

#include <cstdio>
#include <new>

#include "modules/main_module/loader_tools.h"
#include "modules/main_module/main_module.h"
#include "platform/os/time.h"
#include "sorvex/string_format.h"

namespace {

constexpr char kLinkAlias[] = "UKNCcomSender";
constexpr int kConfigMode = 0;
// The stamp fills bytes 504 to 509, so a block must hold at least 510 bytes.
constexpr size_t kStampEnd = 510;

// The low byte goes first: 0x1234 is stored as 0x34, 0x12.
void PutWord(uint8_t* at, uint16_t value)
{
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}

}  // namespace

void StampUkncDateTime(uint8_t* block, const BootDateTime& now)
{
    uint32_t ticks = Rt11TimeTicks(now.hours, now.minutes, now.seconds, 50);
    // The high word of the tick count comes first: 180000 ticks (0x2BF20) are stored as the words
    // 2 and 0xBF20.
    PutWord(block + 504, static_cast<uint16_t>(ticks >> 16));
    PutWord(block + 506, static_cast<uint16_t>(ticks));
    PutWord(block + 508, Rt11DateWord(now.year, now.month, now.day));
}

UKNCcomSender::UKNCcomSender(ConfigInterface* config, const char* objectName)
    : ObjectClass(config, "tool", "UKNCcomSender", objectName, Main_module_Records().FindType("UKNCcomSender"), false),
      Input("stream", "ByteStream", "", this, MakeCallback<&UKNCcomSender::OnByteReceived>(this)),
      Output("stream", "ByteStream", "", this), PromptChar("PromptChar", "", this, "@", kConfigMode, false),
      BootFile("BootFile", "", this, "", kConfigMode, false),
      BytesToSend("BytesToSend", "", this, 512, 0, 65536, {}, 0, kConfigMode, false),
      Imprint_Date_Time("Imprint_Date&Time", "", this, 1, 0, 1, {}, 0, kConfigMode, false),
      Wait_at_Prompt_sec("Wait_at_Prompt_sec", "", this, 1, 0, 5, {}, 0, kConfigMode, false),
      Load("Load", true, this, 0, false, false)
{
    if (GetInitState() <= 0 || *GetName() == '\0')
        return;
    // Only the first character of the parameter is used.
    prompt_ = static_cast<uint8_t>(PromptChar.GetValue()[0]);
    Load.SetState(1);
    AddAfterInitCallback(MakeCallback<&UKNCcomSender::CheckLinks>(this));
}

UKNCcomSender::~UKNCcomSender() = default;

void UKNCcomSender::CheckLinks()
{
    if (CheckToolLinks(this, &Output, &Input, "\nUKNCcomSender ERROR: Output Socket NOT linked !!!\n",
                       "\nUKNCcomSender ERROR: Input Socket NOT linked !!!\n"))
        Load.Link(kLinkAlias, MakeCallback<&UKNCcomSender::OnLoadChanged>(this), false, true);
}

void UKNCcomSender::OnByteReceived(SocketData data, SocketClass*)
{
    phase_ = static_cast<uint8_t>(data) == prompt_ ? 2 : 0;
    lastReceived_ = platform::GetTickCount();
}

void UKNCcomSender::OnLoadChanged(const char*, int value)
{
    if (value != 1)
        return;
    fileErrorShown_ = false;
    if (CheckFile() && phase_ == 2)
        SendBootFile();
}

bool UKNCcomSender::CheckFile()
{
    if (!CheckToolFile(this, BootFile.GetValue(), "\nUKNCcomSender ERROR: No file to load !!!\n",
                       "\nUKNCcomSender ERROR: File NOT found: [%s] !!!\n", &fileErrorShown_))
        return false;
    if (phase_ == 0) {
        // A space or control character would not be visible in the message, so it is shown in
        // octal, for example 015.
        if (prompt_ > 040)
            Print(FormatTranslated("\nUKNCcomSender: Waiting for prompt: %c\n", prompt_).c_str());
        else
            Print(FormatTranslated("\nUKNCcomSender: Waiting for prompt: %03o\n", prompt_).c_str());
        return false;
    }
    return true;
}

void UKNCcomSender::OnTick()
{
    if (finished_) {
        finished_ = false;
        phase_ = 0;
        Load.SetState(0);
        return;
    }
    // Each received byte restarts the wait. With a wait of 1 second, a prompt at tick 5000 allows
    // sending from tick 6000, unless another byte comes first.
    if (Load.GetState() == 1 && phase_ == 2 &&
        platform::GetTickCount() - lastReceived_ >= uint32_t(Wait_at_Prompt_sec.GetValue()) * 1000u && CheckFile())
        SendBootFile();
}

void UKNCcomSender::SendBootFile()
{
    // Leaving 2 keeps OnTick from taking the same prompt for a second transfer.
    phase_ = 3;
    Print(FormatTranslated("\nUKNCcomSender: Loading file: [%s]\n", BootFile.GetShortPath()).c_str());
    std::vector<uint8_t> data = ReadBootFile(BootFile.GetValue(), BytesToSend.GetValue());
    // Taken before the padding below, so a 100-byte image grows to 510 for the stamp but still
    // goes out as 100 bytes.
    const size_t length = data.size();
    if (Imprint_Date_Time.GetValue() != 0) {
        // The stamp lies beyond the bytes sent when fewer than 510 go out.
        if (data.size() < kStampEnd)
            data.resize(kStampEnd, 0);
        StampUkncDateTime(data.data(), clock_());
    }
    for (size_t i = 0; i < length; ++i)
        Output.Write(data[i]);
    finished_ = true;
}

ObjectClass* CreateUKNCcomSender(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) UKNCcomSender(parent, objectName);
}
