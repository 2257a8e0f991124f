/*
 * A script is sent to the machine one character at a time, with the machine's own output deciding
 * when the next may go. OnEcho follows that output: it detects the prompt through phase_ and
 * clears the wait flags that SendNextChar sets. OnTick starts a transfer once the prompt has stood
 * for the set time and tidies up after the last character; OnFastTick does the sending. The wait
 * flags and the echo state are atomic because OnEcho can run on the receiving thread.
 */
#include "modules/main_module/ODT_Loader.h"

#include <cstdio>
#include <new>

#include "modules/main_module/loader_tools.h"
#include "modules/main_module/main_module.h"
#include "platform/os/time.h"
#include "sorvex/string_format.h"

namespace {

constexpr char kLinkAlias[] = "ODT_Loader";
constexpr int kConfigMode = 0;
constexpr uint8_t kComment = 0254;
// This flag sits above the two bytes packed with it: '1' sent and '7' received give 0x13137.
constexpr uint32_t kMismatch = 0x10000;

bool IsDigit(uint8_t c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

ODT_Loader::ODT_Loader(ConfigInterface* config, const char* objectName)
    : ObjectClass(config, "tool", "ODT_Loader", objectName, Main_module_Records().FindType("ODT_Loader"), false),
      Input("stream", "ByteStream", "", this, MakeCallback<&ODT_Loader::OnEcho>(this)),
      Output("stream", "ByteStream", "", this), PromptChar("PromptChar", "", this, "@", kConfigMode, false),
      Wait_at_Prompt_sec("Wait_at_Prompt_sec", "", this, 1, 0, 5, {}, 0, kConfigMode, false),
      ScriptFile("ScriptFile", "", this, "", kConfigMode, false), Load("Load", true, this, 0, false, false)
{
    if (GetInitState() <= 0 || *GetName() == '\0')
        return;
    Load.SetState(1);
    AddAfterInitCallback(MakeCallback<&ODT_Loader::CheckLinks>(this));
}

ODT_Loader::~ODT_Loader() = default;

void ODT_Loader::OnPromptChanged(const char*, const char* value)
{
    // A null value gives 0, which OnEcho takes as "any character may be the prompt".
    prompt_ = static_cast<uint8_t>(value ? value[0] : 0);
}

void ODT_Loader::CheckLinks()
{
    if (!CheckToolLinks(this, &Output, &Input, "\nODT_Loader ERROR: Output Socket NOT linked !!!\n",
                        "\nODT_Loader ERROR: Input Socket NOT linked !!!\n"))
        return;
    PromptChar.Link(kLinkAlias, MakeCallback<&ODT_Loader::OnPromptChanged>(this), true);
    Load.Link(kLinkAlias, MakeCallback<&ODT_Loader::OnLoadChanged>(this), false, true);
}

void ODT_Loader::OnEcho(SocketData data, SocketClass*)
{
    const uint8_t c = static_cast<uint8_t>(data);
    const uint8_t prompt = prompt_;
    const bool isPrompt = prompt == 0 || c == prompt;
    // With prompt '@', the input CR LF '@' takes phase_ through 1, 1, 2, and one more ordinary
    // character puts it back to 0. An '@' in the middle of a line therefore does not count as a
    // prompt.
    if (c == '\r' || c == '\n')
        phase_ = 1;
    else if (isPrompt && phase_ == 1)
        phase_ = 2;
    else
        phase_ = 0;
    const uint8_t release = prompt == 0 ? '@' : prompt;
    // A space ends the wait set by '/' or a line feed; the prompt ends it too, so a command that
    // returns to the prompt instead does not stall the transfer.
    if (c == ' ' || c == release)
        waitForField_ = false;
    if (c == release)
        waitForPrompt_ = false;
    // A wrong echo is recorded but leaves echoPending_ set, so sending pauses until the expected
    // digit arrives.
    if (echoPending_) {
        const uint8_t sent = lastSent_;
        if (c == sent)
            echoPending_ = false;
        else
            mismatch_ = kMismatch | uint32_t(sent) << 8 | c;  // printed on the next tick
    }
    lastReceived_ = platform::GetTickCount();
}

void ODT_Loader::OnLoadChanged(const char*, int value)
{
    if (value < 0)
        return;
    if (value == 0) {
        // Turned off while sending: the transfer ends here.
        if (loading_) {
            // Cleared first so that OnFastTick sends nothing more from the abandoned script.
            loading_ = false;
            Stop();
        }
        return;
    }
    // Turning "Load" on again allows a file error to be printed once more.
    fileErrorShown_ = false;
    // If the prompt is not there yet, nothing starts here; "Load" stays on and OnTick begins the
    // transfer later.
    if (!loading_ && CheckScript() && phase_ == 2)
        LoadScript();
}

bool ODT_Loader::CheckScript()
{
    if (!CheckToolFile(this, ScriptFile.GetValue(), "\nODT_Loader ERROR: No script file to load !!!\n",
                       "\nODT_Loader ERROR: Script file NOT found: [%s] !!!\n", &fileErrorShown_))
        return false;
    // Phase 1 passes this test although the prompt has not followed yet, so both callers also
    // require phase 2 before they load.
    if (phase_ == 0) {
        Print(FormatTranslated("\nODT_Loader: Waiting for ODT prompt: @\n").c_str());
        return false;
    }
    return true;
}

void ODT_Loader::LoadScript()
{
    loading_ = true;
    finished_ = false;
    Print(FormatTranslated("\nODT_Loader: Loading script file: [%s]\n", ScriptFile.GetShortPath()).c_str());
    ReadToolFile(ScriptFile.GetValue(), kScriptLimit + 2, script_);
    if (script_.size() > kScriptLimit + 1)
        script_.resize(kScriptLimit);
    position_ = 0;
    // A transfer stopped halfway can leave these flags set, and any one of them would block the
    // first character of the new script.
    waitForField_ = waitForPrompt_ = echoPending_ = false;
    Start();
}

void ODT_Loader::OnTick()
{
    ReportMismatch();
    // A transfer that has just ended turns "Load" off below; the prompt after its last line starts no new one.
    if (!loading_ && !finished_ && Load.GetState() == 1 && phase_ == 2 &&
        platform::GetTickCount() - lastReceived_ >= uint32_t(Wait_at_Prompt_sec.GetValue()) * 1000u && CheckScript())
        LoadScript();
    // SendNextChar only marks the end; the ticks are stopped and "Load" turned off here. As
    // loading_ is already false, the change to 0 makes OnLoadChanged do nothing further.
    if (finished_) {
        Stop();
        finished_ = false;
        Load.SetState(0);
    }
}

void ODT_Loader::ReportMismatch()
{
    // The exchange reads and clears in one step, so a mismatch is reported once even though both
    // tick handlers call this. A second one arriving before the report replaces the first.
    if (uint32_t m = mismatch_.exchange(0))
        PrintWarning(FormatTranslated("\nODT_Loader ERROR: Echo NOT matched: Sent: %c ; Echo: %c !!!\n",
                                      (m >> 8) & 0xFF, m & 0xFF)
                         .c_str());
}

void ODT_Loader::OnFastTick()
{
    ReportMismatch();
    if (loading_ && !waitForField_ && !waitForPrompt_ && !echoPending_)
        SendNextChar();
}

void ODT_Loader::SendNextChar()
{
    if (position_ >= script_.size()) {
        finished_ = true;
        loading_ = false;
        return;
    }
    const uint8_t c = NextScriptChar();
    // Set before the write: a peer that echoes inside the write must find them.
    lastSent_ = c;
    // For "1000/" the loader waits for the echo of each digit in turn, then after '/' for a space
    // or the prompt. A carriage return waits for the prompt alone.
    waitForField_ = c == '\n' || c == '/';
    echoPending_ = IsDigit(c);
    waitForPrompt_ = c == '\r';
    Output.Write(c);
}

uint8_t ODT_Loader::NextScriptChar()
{
    // The caller has checked that position_ is inside the script. The text "12", LF, "34", CR LF
    // yields '1', '2', CR, '3', '4', CR, so both kinds of line end become one carriage return.
    const uint8_t c = script_[position_++];
    if (c == kComment) {
        // The comment is dropped together with its line end and a single line feed is sent in its
        // place, also when the script ends inside the comment.
        while (position_ < script_.size() && script_[position_++] != '\n') {
        }
        return '\n';
    }
    if (c == '\r') {
        if (position_ < script_.size() && script_[position_] == '\n')
            ++position_;
        return '\r';
    }
    return c == '\n' ? '\r' : c;
}

ObjectClass* CreateODT_Loader(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) ODT_Loader(parent, objectName);
}
