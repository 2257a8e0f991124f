/*
 * Implements two status bar parts: one measures the attached processor's instruction rate and
 * clock, the other offers its speed limits in a menu. Each part registers a Place and an AttachCPU
 * callback in its constructor; AttachCPU finds the processor's interface or parameter, and Place
 * creates the control. The measuring part then samples counters in OnTick and updates its texts
 * once per window. The limit part fills its menu as soon as both the control and the limit
 * parameter are there, whichever comes first.
 */
#include "modules/main_module/sb_cpu_mips.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "modules/main_module/main_module.h"
#include "platform/os/time.h"
#include "sorvex/config_interface.h"
#include "sorvex/ini_filer.h"
#include "sorvex/lng.h"
#include "sorvex/string_format.h"

namespace {

// Shortest length of a measuring window in milliseconds; a window closes on the first tick at or
// after it.
constexpr uint32_t kWindowMs = 2000;
constexpr char kFrequencyLabel[] = "   F: ";

// Returns false in every case, so a caller can set the error text and fail in one statement.
bool RefuseSecondCPU(ObjectClass* part, ObjectClass* attached)
{
    part->SetErrorText(
        FormatTranslated("Object [%s] already has attached CPU object [%s] !!!", part->GetName(), attached->GetName())
            .c_str());
    return false;
}

// The items of the limit menu: text, id and x, top to bottom.
struct LimitItem {
    std::string text;
    int id;
    int x;
};

// Without a list of allowed values the menu holds just the current value. With the list 0, 500,
// 1000 it reads "Max", "1.000", "0.500": zero means no limit and comes first, the others follow
// from the end of the list, divided by 1000.
std::vector<LimitItem> LimitItems(const IntegerParameter& limit)
{
    std::vector<LimitItem> items;
    const std::vector<int>& allowed = limit.GetAllowedValues();
    if (allowed.empty()) {
        const int v = limit.GetValue();
        items.push_back(v != 0 ? LimitItem{FormatText("%.3f", v / 1000.0), v, 12} : LimitItem{"Max", 0, 16});
        return items;
    }
    if (allowed.front() == 0)
        items.push_back({"Max", 0, 16});
    // The list is not empty here, so size() - 1 cannot wrap, and stopping at 1 keeps the unsigned
    // index from passing below zero.
    for (size_t i = allowed.size() - 1; i >= 1; --i) {
        const int w = allowed[i];
        if (w == 0)
            continue;
        if (w == 1)
            items.push_back({"True", 1, 14});
        else
            items.push_back({FormatText("%.3f", w / 1000.0), w, 12});
    }
    return items;
}

}  // namespace

SB_CPU_MIPS::SB_CPU_MIPS(ConfigInterface* config, const char* objectName)
    : ObjectClass(config, "StatusBarPart", "SB_CPU_MIPS", objectName, Main_module_Records().FindType("SB_CPU_MIPS"),
                  false),
      frequencyLabel_(LngTranslate(kFrequencyLabel))
{
    // An object whose base failed to initialise registers no callbacks and loads no settings.
    if (GetInitState() == 0)
        return;
    AddPlacing(MakeCallback<&SB_CPU_MIPS::Place>(this), MakeCallback<&SB_CPU_MIPS::AttachCPU>(this));
    if (ConfigInterface* c = GetConfig())
        showFrequency_ = c->LoadIntParameter(this, "Show_F", 1, kFormatUnsigned, 0, 1) != 0;
}

SB_CPU_MIPS::~SB_CPU_MIPS()
{
    if (display_)
        display_->Release();
}

// Accepts one processor. The counter interface is required, while Power, Reset and Pause are
// watched only where the object has them. processor_ is set after the interface is found, so a
// failed attempt does not block a later one.
bool SB_CPU_MIPS::AttachCPU(ObjectClass* object)
{
    if (processor_)
        return RefuseSecondCPU(this, processor_);
    counters_ = GetCheckedInterfaceAs<AbstractCPU_Interface>(object, "AbstractCPU_Interface");
    if (!counters_)
        return false;
    processor_ = object;
    for (const char* name : {"Power", "Reset", "Pause"})
        if (auto* state = static_cast<const StateVarType*>(object->FindParameter(kStateVarKind, name)))
            runStates_.push_back(state);
    return true;
}

// The sum is only compared for equality with an earlier one, so it does not matter if it wraps.
uint32_t SB_CPU_MIPS::RunStateChanges() const
{
    uint32_t changes = 0;
    for (const StateVarType* state : runStates_)
        changes += state->GetChangeCount();
    return changes;
}

bool SB_CPU_MIPS::Place(WorkfieldOwnerStatusBarClass* bar)
{
    FlashButtonParams p;
    InitFlashButtonParams(&p);
    p.fontHeight = 12;
    p.width = 80;
    p.pushedTextX = p.poppedTextX = 1;
    p.pushedTextY = p.poppedTextY = 2;
    p.parent = bar->GetWindow();
    p.pushedBorder = p.poppedBorder = 0;
    KeepControl(new FlashButtonClass(p), &display_);
    // Each refusal after the control was created releases it first.
    if (!AddToBar(0, display_)) {
        display_->Release();
        return Refused();
    }
    if (!label_.empty())
        display_->SetText(label_.c_str(), 0);
    if (showFrequency_)
        bar->SetPartText(frequencyLabel_.c_str(), 1);
    return true;
}

void SB_CPU_MIPS::SetFrequencyText(const std::string& text)
{
    if (showFrequency_ && boundBar_)
        boundBar_->SetPartText(text.c_str(), 1);
}

// Decimals are dropped as the value grows, to keep the text at nearly one width: 2.5 gives " MIPS:
// 2.500 ", 123.456 gives " MIPS: 123.46 ".
std::string SB_CPU_MIPS::MipsText(double average)
{
    const char* format = average < 9.9999    ? " MIPS:  %5.3f "
                         : average < 99.9999 ? " MIPS: %5.3f "
                         : average < 999.999 ? " MIPS: %5.2f "
                         : average < 9999.99 ? " MIPS: %5.1f "
                                             : " MIPS: %5.0f ";
    return FormatText(format, average);
}

// The format itself is translated, then filled in: 5 gives "5.000 MHz" and 25 gives "25.00 MHz"
// after the label.
std::string SB_CPU_MIPS::FrequencyText(double megahertz)
{
    const char* format = megahertz < 9.99     ? "   F: %4.3f MHz"
                         : megahertz < 99.99  ? "   F: %4.2f MHz"
                         : megahertz < 999.99 ? "   F: %4.1f MHz"
                                              : "   F: %4.0f MHz";
    return FormatText(TranslateFormat(format), megahertz);
}

// A figure comes only from a window in which the processor ran throughout: counted from the window's own
// start (not from the processor's), with no change of Power, Reset or Pause and no counter going back
// (Power and Reset restart the cycle count) inside it. Another window leaves the figure as it was.
void SB_CPU_MIPS::OnTick()
{
    if (!counters_ || !display_)
        return;
    const uint32_t now = platform::GetTickCount();
    const uint32_t changes = RunStateChanges();
    const uint64_t n = counters_->GetInstructionCount();
    // Zero stands for no tick so far. The first tick only takes starting values, since a rate
    // needs two readings.
    if (lastTick_ == 0) {
        lastTick_ = now;
        samples_ = 0;
        windowStart_ = now;
        previousInstructions_ = n;
        windowChanges_ = changes;
        return;
    }
    // Unsigned subtraction stays right when the tick count wraps. A second tick within the same
    // millisecond is skipped, as dt is a divisor below.
    const uint32_t dt = now - lastTick_;
    if (dt == 0)
        return;
    lastTick_ = now;

    // A counter that went back would give a huge unsigned difference, so the step counts as 0 and
    // the flag spoils the whole window.
    const uint64_t d = n > previousInstructions_ ? n - previousInstructions_ : 0;
    instructionsWentBack_ = instructionsWentBack_ || n < previousInstructions_;
    previousInstructions_ = n;
    // A processor that has executed nothing yet adds no sample. Otherwise 50000 instructions in 20
    // ms give 2500 per millisecond, which is 2.5 million per second.
    if (n != 0) {
        // Whole instructions per millisecond.
        rateSum_ += static_cast<float>(d / dt) / 1000.0f;
        ++samples_;
    }

    const uint64_t c = counters_->GetCycleCount();
    // The frequency window is separate from the instruction window and opens on the first tick
    // that gets this far; zero means it is not open yet.
    if (frequencyWindowStart_ == 0) {
        frequencyWindowStart_ = now;
        previousCycles_ = c;
        frequencyWindowChanges_ = changes;
        SetFrequencyText(LngTranslate(kFrequencyLabel));
        if (boundBar_)
            display_->SetText(label_.c_str(), 0);
    }
    const uint32_t e = now - frequencyWindowStart_;
    if (e >= kWindowMs) {
        // Cycles over milliseconds times 1000 give megahertz: 10000000 cycles in 2000 ms are
        // 10000000 / 2000000 = 5. A window without cycles shows the bare label.
        if (changes == frequencyWindowChanges_ && c >= previousCycles_) {
            const uint64_t dc = c - previousCycles_;
            SetFrequencyText(dc == 0 ? std::string(LngTranslate(kFrequencyLabel)) : FrequencyText(dc / (e * 1000.0)));
        }
        // A new window starts whether or not the old one gave a figure, so one disturbance spoils
        // no later window.
        frequencyWindowStart_ = now;
        previousCycles_ = c;
        frequencyWindowChanges_ = changes;
    }

    if (now - windowStart_ >= kWindowMs) {
        if (changes == windowChanges_ && !instructionsWentBack_) {
            // The figure is the plain mean of the tick rates, each tick weighing the same whatever
            // its length. With no instructions executed the bare label is shown.
            const std::string text = rateSum_ > 0 && samples_ > 0 ? MipsText(rateSum_ / samples_) : label_;
            if (boundBar_)
                display_->SetText(text.c_str(), 0);
        }
        samples_ = 0;
        rateSum_ = 0;
        windowStart_ = now;
        windowChanges_ = changes;
        instructionsWentBack_ = false;
    }
}

void SB_CPU_MIPS::OnLanguageChanged(const char* languageName)
{
    ObjectClass::OnLanguageChanged(languageName);
    if (boundBar_ && partHandle_ != 0)
        boundBar_->SetPartText(LngTranslate(label_.c_str()), partHandle_);
}

// ---------------------------------------------------------------------------------------------

SB_CPU_MIPS_Limit::SB_CPU_MIPS_Limit(ConfigInterface* config, const char* objectName)
    : ObjectClass(config, "StatusBarPart", "SB_CPU_MIPS_Limit", objectName,
                  Main_module_Records().FindType("SB_CPU_MIPS_Limit"), false)
{
    if (GetInitState() == 0)
        return;
    AddPlacing(MakeCallback<&SB_CPU_MIPS_Limit::Place>(this), MakeCallback<&SB_CPU_MIPS_Limit::AttachCPU>(this));
    if (ConfigInterface* c = GetConfig()) {
        textFieldWidth_ = c->LoadIntParameter(this, "TextFieldWidth_Px", 100, kFormatUnsigned, 0, 4096);
        char text[256] = {};
        c->LoadStringParameter(this, "TextFieldText", text, "   CPU MIPS Limit: ");
        fieldText_ = text;
    }
}

SB_CPU_MIPS_Limit::~SB_CPU_MIPS_Limit()
{
    if (menu_)
        menu_->Release();
}

// Both checks come before the members are set, so an object without a usable limit parameter
// leaves the part free for another one.
bool SB_CPU_MIPS_Limit::AttachCPU(ObjectClass* object)
{
    if (processor_)
        return RefuseSecondCPU(this, processor_);
    auto* limit = static_cast<IntegerParameter*>(object->FindParameter(kIntegerParameterKind, "CPU_SpeedLimit_KIPS"));
    if (!limit) {
        SetErrorText(
            FormatTranslated("Object [%s] has no [CPU_SpeedLimit_KIPS] integer parameter !!!", object->GetName())
                .c_str());
        return false;
    }
    if (limit->GetGeneration() != 1) {
        SetErrorText(FormatGenerationError("IntegerParameter"));
        return false;
    }
    processor_ = object;
    limit_ = limit;
    // If the menu was placed before the processor came, it gets its parameter and items now;
    // otherwise Place does that.
    if (menu_) {
        menu_->SetParameter(limit_);
        BuildSpeedLimitMenu();
    }
    return true;
}

int SB_CPU_MIPS_Limit::MenuWidth() const
{
    // With no processor attached yet, a sample text stands in for the items to come.
    std::vector<LimitItem> items = limit_ ? LimitItems(*limit_) : std::vector<LimitItem>{{"0.000", 0, 12}};
    HDC dc = CreateCompatibleDC(nullptr);
    HFONT font = CreateFontA(18, 0, 0, 0, 600, 0, 0, 0, RUSSIAN_CHARSET, 0, 0, 0, 0, "Ms Sans Serif");
    HGDIOBJ old = SelectObject(dc, font);
    int width = 10;
    for (const LimitItem& item : items) {
        SIZE size{0, 0};
        GetTextExtentPoint32A(dc, item.text.c_str(), static_cast<int>(item.text.size()), &size);
        // The item's left offset and a margin of 6 are added to the text: 40 pixels at offset 12
        // need 58. The width never falls below 10.
        width = std::max(width, static_cast<int>(size.cx) + item.x + 6);
    }
    // The font has to leave the device context before it is deleted, as GDI objects must not be
    // deleted while selected.
    SelectObject(dc, old);
    DeleteObject(font);
    DeleteDC(dc);
    return width;
}

bool SB_CPU_MIPS_Limit::Place(WorkfieldOwnerStatusBarClass* bar)
{
    // The text field is added first because the menu is then placed into the same part through
    // partHandle_.
    if (!AddToBar(textFieldWidth_, nullptr))
        return Refused();
    if (textFieldWidth_ != 0)
        SetFieldText(fieldText_);
    IntegerParameterPushMenuParams p;
    p.width = MenuWidth();
    p.height = 18;
    p.parent = bar->GetWindow();
    p.referenceWindow = GetOwnerWindow();
    p.parameter = limit_;
    KeepControl(new IntegerParameterPushMenuClass(p), &menu_);
    if (!bar->AddControlToPart(partHandle_, menu_, -1)) {
        menu_->Release();
        return Refused();
    }
    if (processor_)
        BuildSpeedLimitMenu();
    return true;
}

void SB_CPU_MIPS_Limit::BuildSpeedLimitMenu()
{
    if (!menu_ || !limit_)
        return;
    const bool listed = !limit_->GetAllowedValues().empty();
    for (const LimitItem& item : LimitItems(*limit_))
        menu_->AddItem(item.text.c_str(), item.id, item.x);
    // An item is selected only when the parameter has a list of allowed values; the single item of
    // an unlisted limit is left unselected.
    if (listed)
        menu_->SelectItemById(limit_->GetValue());
}

// Returns null when memory runs out. A failed initialisation still returns an object, to be
// recognised by its init state.
ObjectClass* CreateSB_CPU_MIPS(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) SB_CPU_MIPS(parent, objectName);
}

ObjectClass* CreateSB_CPU_MIPS_Limit(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) SB_CPU_MIPS_Limit(parent, objectName);
}
