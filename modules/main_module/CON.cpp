/*
 * Shows incoming text and bytes in a text view and sends typed characters out as bytes. Text goes
 * to the view unchanged, while bytes pass through DumpCharCodes, which either prints them as a
 * printer would or turns them into a dump. Both byte paths keep state from one byte to the next:
 * the shift of the printer, and the column and text row of the dump. Keys go to an attached
 * keyboard object if there is one, and to the byte output otherwise. The view exists only after a
 * successful construction, so the handlers test it first.
 */
#include "modules/main_module/CON.h"

#include <array>
#include <new>

#include "modules/main_module/main_module.h"
#include "sorvex/config_interface.h"
#include "sorvex/ini_filer.h"
#include "sorvex/logger.h"
#include "sorvex/string_format.h"

namespace {

constexpr char kLinkAlias[] = "CON_Class";
constexpr int kDecimal = 0;
constexpr int kRadixes[] = {8, 10, 16};
constexpr int kViewLines = 1000, kPrinterViewLines = 2000;
constexpr int kViewFrameStyle = 0x20000;
constexpr COLORREF kDefaultColour = static_cast<COLORREF>(-1);
// In the form OnKeyMessage extracts: the scan code in the low eight bits and the extended-key flag
// as 0x100.
constexpr unsigned kExtendedDelete = 0x153, kPrintScreen = 0x137;
constexpr uint8_t kLeftCtrl = 0x1D, kRightCtrl = 0x9D;
// Alt, Windows keys, Applications, F10, NumLock, CapsLock, ScrollLock.
constexpr uint8_t kCapturedKeys[] = {0x38, 0xB8, 0xDB, 0xDC, 0xDD, 0x44, 0x45, 0x3A, 0x46};

// The Cyrillic letters in KOI-8 order, as offsets of their capitals from 0xC0 in Windows-1251:
// ю а б ц д е ф г х и й к л м н о п я р с т у ж в ь ы з ш э щ ч ъ.
constexpr uint8_t kKoi8Letters[32] = {30, 0,  1,  22, 4,  5,  20, 3, 21, 8,  9, 10, 11, 12, 13, 14,
                                      15, 31, 16, 17, 18, 19, 6,  2, 28, 27, 7, 24, 29, 25, 23, 26};

// KOI-8 to Windows-1251 (table A) and the KOI-7 second table applied after it (table B).
struct CodeTables {
    std::array<uint8_t, 256> a{}, b{};
    constexpr CodeTables()
    {
        for (int c = 0; c < 256; ++c) {
            uint8_t v = ' ';
            if (c >= 040 && c <= 0176)
                v = uint8_t(c);
            else if (c == 0177 || c == 0377)
                v = 0xA0;
            else if (c >= 0240 && c <= 0277)
                v = c == 0244 ? 0xA4 : uint8_t(c - 0200);
            else if (c >= 0300 && c <= 0337)
                v = uint8_t(0xE0 + kKoi8Letters[c - 0300]);
            else if (c >= 0340 && c <= 0376)
                v = uint8_t(0xC0 + kKoi8Letters[c - 0340]);
            // Codes 0300 to 0337 give small letters and 0340 to 0376 capitals: 0301 takes offset 0
            // and becomes 0xE0, 0341 becomes 0xC0.
            a[c] = v;
            uint8_t w = ' ';
            if (c >= 040 && c <= 0137)
                w = uint8_t(c);
            else if (c >= 0140 && c <= 0176)
                w = uint8_t(0xC0 + kKoi8Letters[c - 0140]);
            else if (c == 0177)
                w = 0x88;
            else if (c >= 0200 && c <= 0217)
                w = 0x86;
            else if (c >= 0220 && c <= 0237)
                w = 0x87;
            else if (c >= 0240 && c <= 0257)
                w = c == 0244 ? 0xA4 : 0xB1;
            else if (c >= 0260 && c <= 0277)
                w = 0xB6;
            else if (c >= 0300)
                w = uint8_t(c);
            // Indexed with the result of table A, not with the received code. Letters that table A
            // has already converted lie at 0300 and above and pass unchanged, while 0140 to 0176
            // turn into Cyrillic capitals.
            b[c] = w;
        }
    }
};
// Computed at compile time; 256 entries mean that an index of type uint8_t cannot leave either
// table.
constexpr CodeTables kTables;

// Cell, inline and code-only formats of a radix.
struct DumpFormats {
    // A byte takes four characters in this format in every radix, the same width as the control
    // names and text cells, so the text row of a dump lines up under its codes.
    const char* cell;
    const char* inlined;
    const char* codeOnly;
};
DumpFormats FormatsOf(int radix)
{
    if (radix == 10)
        return {"%-3u ", "%u", "%3u "};
    if (radix == 16)
        return {"%02X  ", "%02X", "%02X "};
    return {"%03o ", "%03o", "%03o "};
}

// The names of the controls in dump modes 5 and 6; none for the others.
const char* ControlName(int v)
{
    switch (v) {
        case 007: return "Bel ";
        case 010: return "BS  ";
        case 011: return "Tab ";
        case 012: return "LF  ";
        case 013: return "VT  ";
        case 014: return "FF  ";
        case 015: return "CR  ";
        case 016: return "Rus ";
        case 017: return "Lat ";
        case 033: return "Esc ";
        case 040: return "\x85\x85\x85 ";
        default: return nullptr;
    }
}

}  // namespace

CON_Class::CON_Class(ConfigInterface* config, const char* name)
    : ObjectClass(config, "tool", "Console", name, Main_module_Records().FindType("Console"), false),
      TextInput("stream", "TextStream", "", this, MakeCallback<&CON_Class::OnTextReceived>(this)),
      ByteInput("stream", "ByteStream", "", this, MakeCallback<&CON_Class::OnByteReceived>(this)),
      ByteOutput("stream", "ByteStream", "", this), ClearScreen("ClearScreen", false, this, 0, true, false),
      Log("Log", false, this, 0, false, false),
      FontSize("FontSize", "", this, 17, kMinFontSize, kMaxFontSize, {}, kDecimal, kModePerClass, false),
      FontFace("FontFace", "", this, "Courier New", kModePerClass, false),
      BackgroundColor_RGB("BackgroundColor_RGB", "", this, 0xC9C7B5, 0, 0, {}, kFormatColor, kModePerClass, false),
      PrinterPaperColor_RGB("PrinterPaperColor_RGB", "", this, 0xB5C7C9, 0, 0, {}, kFormatColor, kModePerClass, false),
      DumpMode("DumpMode", "", this, 1, 0, 7, {}, kDecimal, kModeConfig, false),
      DumpCols("DumpCols", "", this, 20, 1, 512, {}, kDecimal, kModePerClass, false),
      DumpRadix("DumpRadix", "", this, 8, kRadixes, kDecimal, kModePerClass, false),
      LeftDumpSeparator("LeftDumpSeparator", "", this, "\xAB", kModePerClass, false),
      RightDumpSeparator("RightDumpSeparator", "", this, "\xBB", kModePerClass, false),
      PrinterMode("PrinterMode", "", this, 0, 0, 2, {}, kDecimal, kModeConfig, false),
      PrinterLeftMargin_px("PrinterLeftMargin_px", "", this, 20, 0, 80, {}, kDecimal, kModePerClass, false)
{
    if (GetInitState() <= 0)
        return;
    // Decides the number of lines kept, the paper colour and the left margin of the view when it
    // is created.
    const bool printer = PrinterMode.GetValue() != 0;
    InitWorkFieldParams(&viewParams_);
    viewParams_.x = layout_.left;
    viewParams_.y = layout_.top;
    viewParams_.width = layout_.right - layout_.left;
    viewParams_.height = layout_.bottom - layout_.top;
    viewParams_.parent = WorkfieldOwnerInterface::GetWindow();
    // A child of the work field, in a frame without border or caption.
    viewParams_.child = 1;
    viewParams_.docked = 1;
    viewParams_.frameCaption = 0;
    viewParams_.border = 0;
    viewParams_.textWindowExStyle = kViewFrameStyle;
    view_ = std::make_unique<Console2>(&viewParams_, printer ? kPrinterViewLines : kViewLines);
    view_->SetBackColor(
        static_cast<COLORREF>(printer ? PrinterPaperColor_RGB.GetValue() : BackgroundColor_RGB.GetValue()));
    if (printer)
        view_->SetReservedWidth(PrinterLeftMargin_px.GetValue());
    view_->SetFont(FontFace.GetValue(), FontSize.GetValue());
    view_->SetLogFile(LogFileNameOfTitle(GetTabTitle()).c_str());

    // Both states are cleared before their callbacks are linked, so neither can reach a handler
    // from here.
    ClearScreen.SetState(0);
    ClearScreen.Link(kLinkAlias, MakeCallback<&CON_Class::OnClearScreenChanged>(this), false, false);
    Log.SetState(0);
    Log.Link(kLinkAlias, MakeCallback<&CON_Class::OnLogChanged>(this), false, false);
    ByteInput.RegisterCommand("BadFrame", MakeCallback<&CON_Class::OnBadFrame>(this));
    TextInput.RegisterCommand("ClearLog", MakeCallback<&CON_Class::OnClearLog>(this));
    TextInput.RegisterCommand("ProtectLog", MakeCallback<&CON_Class::OnProtectLog>(this));
    // Only the first character of a separator counts; an empty setting leaves the present one in
    // place.
    if (const char* l = LeftDumpSeparator.GetValue(); *l)
        left_ = *l;
    if (const char* r = RightDumpSeparator.GetValue(); *r)
        right_ = *r;
    Arrange(false);
}

// The tool owns its view: the view's log is flushed and closed with it.
CON_Class::~CON_Class()
{
    // The keys must be released while the view still exists: SetCapturedKeys recognises its own
    // capture by the focus window, which is null once view_ is reset.
    if (view_ && GetKeyboard() && GetConfig() && GetConfig()->GetCaptureWindow() == GetFocusWindow())
        SetCapturedKeys(false);
    view_.reset();
}

ObjectClass* CreateCON_Class(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) CON_Class(parent, objectName);
}

HWND CON_Class::GetFocusWindow()
{
    return view_ ? view_->GetTextWindow() : nullptr;
}

void CON_Class::OnTextReceived(SocketData data, SocketClass*)
{
    if (view_)
        view_->Print(SocketText(data), kDefaultColour);
}

void CON_Class::OnByteReceived(SocketData data, SocketClass*)
{
    DumpCharCodes(int(data));
}

void CON_Class::OnBadFrame(intptr_t value, SocketClass*)
{
    // The flag travels inside the value, and DumpText finds it with a bit test. In the column
    // dumps such a byte shows its code but has an empty text cell.
    DumpCharCodes(int(value) + kBadFrameFlag);
}

void CON_Class::OnClearLog(intptr_t, SocketClass*)
{
    if (view_)
        view_->TruncateLogToMark();
}

void CON_Class::OnProtectLog(intptr_t, SocketClass*)
{
    if (view_)
        view_->MarkLog();
}

// Callers must have checked view_. The printer margin is applied again after each clear.
void CON_Class::ClearView()
{
    view_->Clear();
    if (PrinterMode.GetValue() != 0)
        view_->SetReservedWidth(PrinterLeftMargin_px.GetValue());
}

void CON_Class::OnClearScreenChanged(const char*, int value)
{
    if (value > 0 && view_)
        ClearView();
}

void CON_Class::OnLogChanged(const char*, int value)
{
    if (!view_ || value < 0)
        return;
    // Only 1 starts the log; 0 and any higher value stop it, and negative values are ignored.
    if (value == 1) {
        if (!view_->StartLog())
            PrintError(FormatTranslated(kLogRefusedFormat, GetName(), view_->GetText().GetLogFile().c_str()).c_str());
    } else
        view_->StopLog();
}

void CON_Class::OnTick()
{
    if (view_)
        view_->FlushLog(false);
}

void CON_Class::OnTimer()
{
    if (view_)
        view_->Refresh();
    if (AbstractKeyboard_Interface* keyboard = GetKeyboard())
        keyboard->Poll();
}

void CON_Class::OnResize(RECT rect)
{
    if (view_)
        view_->Move(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
}

// ---- bytes ----

void CON_Class::DumpCharCodes(int value)
{
    if (!view_)
        return;
    // Printer modes bypass the dump settings and use only the low eight bits.
    if (PrinterMode.GetValue() > 0) {
        PrintChar(uint8_t(value & 0377));
        return;
    }
    const std::string text = DumpText(value);
    // The text is empty for a bad frame in mode 6, which prints text cells only, unless that byte
    // starts a new row.
    if (!text.empty())
        view_->Print(text.c_str(), kDefaultColour);
}

void CON_Class::PrintChar(uint8_t c)
{
    // A zero in the first place means nothing to print. That is the outcome for the shift codes
    // and for controls without a case of their own, carriage return among them.
    char text[2] = {0, 0};
    if (c < 040) {
        switch (c) {
            case 011:
            case 012: text[0] = char(c); break;
            case 013:
            case 014: text[0] = '\n'; break;
            // The shift lasts until 017 arrives, across calls, but only printer mode 1 acts on it.
            case 016: shifted_ = true; break;
            case 017: shifted_ = false; break;
            default: break;
        }
    } else {
        // Taken as a byte, so that a code of 0200 and above stays within the table.
        if (PrinterMode.GetValue() == 1 && shifted_)
            c = uint8_t(c + 0200);
        // In mode 1 with the shift on, 0101 has become 0301 here and table A gives 0xE0. A code
        // that already had the top bit loses it: 0301 plus 0200 wraps to 0101.
        c = kTables.a[c];
        if (PrinterMode.GetValue() == 2)
            c = kTables.b[c];
        text[0] = char(c);
    }
    if (text[0] && view_)
        view_->Print(text, kDefaultColour);
}

// The code between the two separators; a carriage return in octal reads 015 between them.
std::string CON_Class::Inline(int value) const
{
    return std::string(1, left_) + FormatText(FormatsOf(DumpRadix.GetValue()).inlined, unsigned(value)) + right_;
}

std::string CON_Class::Cell(int value) const
{
    return FormatText(FormatsOf(DumpRadix.GetValue()).cell, unsigned(value));
}

std::string CON_Class::CodeOnly(int value) const
{
    return FormatText(FormatsOf(DumpRadix.GetValue()).codeOnly, unsigned(value));
}

// Modes 0 to 3 produce running text and return from the switch. Modes 4 to 7 lay the bytes out in
// columns and depend on column_ and textRow_ from earlier calls, so each byte must pass through
// here exactly once and in order.
std::string CON_Class::DumpText(int v)
{
    const int mode = DumpMode.GetValue();
    const bool plain = v >= 040 && v <= 0176;
    switch (mode) {
        case 0: return std::string(1, char(v & 0377));
        case 1:
            // Mode 1 lets line feed, carriage return and tab act on the view and shows other
            // unprintable codes inline.
            if (plain || v == 012 || v == 015 || v == 011)
                return std::string(1, char(v));
            return Inline(v);
        case 2:
        case 3:
            if (v == 015)
                return Inline(v);
            // The code is shown and the line break still happens, so the dump keeps the line
            // structure of the data.
            if (v == 012)
                return Inline(v) + "\n";
            if (v == 011)
                return mode == 2 ? Inline(v) + "\t" : Inline(v);
            if (v == 040 && mode == 3)
                return Inline(v);
            return plain ? std::string(1, char(v)) : Inline(v);
        default: break;
    }
    // Column dumps: the text cell first.
    std::string cell;
    // A value carrying the bad-frame flag matches no control name, so it cannot be shown as one.
    const bool named = (mode == 5 || mode == 6) && ControlName(v) != nullptr;
    if (v & kBadFrameFlag)
        cell.clear();
    else if (named)
        cell = ControlName(v);
    else if (v < 040)
        cell = mode == 6 ? Cell(v) : "    ";
    else
        cell = std::string(" ") + char(v) + "  ";
    const std::string code = mode == 7 ? CodeOnly(v) : Cell(v);
    std::string out;
    // With 20 columns, the byte after the twentieth finds column_ at 20 and opens a new row as its
    // column 1.
    if (column_ < DumpCols.GetValue()) {
        ++column_;
        out = mode == 6 ? cell : code;
    } else {
        column_ = 1;
        // The finished row's text goes under its codes only now, when the next row begins; until
        // then it waits in textRow_.
        if (mode == 4 || mode == 5)
            out = "\n" + textRow_ + "\n\n" + code;
        else if (mode == 6)
            out = "\n\n" + cell;
        else
            out = "\n" + code;
        textRow_.clear();
    }
    // Added after the row change, so the byte that opens a row has its text in that row and not in
    // the one just printed.
    textRow_ += cell;
    return out;
}

// ---- keys, activation, wheel ----

LRESULT CON_Class::OnKeyMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Bits 16 to 23 of lParam hold the scan code and bit 24 the extended-key flag, hence nine
    // bits.
    const unsigned scan = unsigned(lParam >> 16) & 0x1FF;
    // Ctrl with the extended Delete key clears the view and is consumed; the keyboard object does
    // not see it.
    if ((message == WM_KEYDOWN || message == WM_SYSKEYDOWN) && scan == kExtendedDelete && GetKeyState(VK_CONTROL) < 0) {
        if (view_)
            ClearView();
        return 0;
    }
    // Windows reports Print Screen to a window on release only. The message then continues to the
    // keyboard object.
    if ((message == WM_KEYUP || message == WM_SYSKEYUP) && scan == kPrintScreen && view_)
        view_->CopyText();
    // An attached keyboard takes every message that has a scan code, WM_CHAR included, so nothing
    // reaches ByteOutput from here while it is present.
    if (AbstractKeyboard_Interface* keyboard = GetKeyboard())
        return scan != 0 ? keyboard->OnKeyMessage(hwnd, message, wParam, lParam) : 0;
    if (message == WM_CHAR)
        ByteOutput.Write(SocketData(wParam & 0377));
    return 0;
}

void CON_Class::SetCapturedKeys(bool on)
{
    ConfigInterface* config = GetConfig();
    if (!config)
        return;
    // The capture window and the key set change under one lock, so they change together for others
    // that take it.
    config->LockKeyboardState();
    if (on) {
        config->SetCaptureWindow(GetFocusWindow());
        for (uint8_t key : kCapturedKeys)
            config->SetCapturedKey(key);
    } else if (config->GetCaptureWindow() == GetFocusWindow()) {
        // Reached only while this console holds the capture. If another window took it over first,
        // the keys now belong to that window and must stay captured.
        config->ReleaseCaptureWindow(GetFocusWindow());
        for (uint8_t key : kCapturedKeys)
            config->ClearCapturedKey(key);
    }
    config->UnlockKeyboardState();
}

void CON_Class::OnActivate(bool active)
{
    if (GetKeyboard())
        SetCapturedKeys(active);
}

LRESULT CON_Class::OnMouseWheel(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    ConfigInterface* config = GetConfig();
    const uint8_t* keys = config ? config->GetHostKeyStates() : nullptr;
    // The high bit means the key is down; either Ctrl key turns the wheel from scrolling to
    // zooming.
    if (keys && ((keys[kLeftCtrl] | keys[kRightCtrl]) & 0x80)) {
        ZoomFont(wParam);
        return 0;
    }
    return view_ ? view_->OnMouseWheel(hwnd, message, wParam, lParam) : 0;
}

// Neighbouring font sizes can give the same character cell, so this looks for the next size that
// visibly changes it, at most two steps away: from 17 upwards it tries 18 and 19.
void CON_Class::ZoomFont(WPARAM wParam)
{
    // The cast restores the sign: a notch of -120 would otherwise read as 65416 and zoom in.
    const int distance = static_cast<short>(HIWORD(wParam));
    if (distance == 0 || !view_)
        return;
    const int step = distance < 0 ? -1 : 1;
    const int size = FontSize.GetValue();
    int width = 0, height = 0;
    view_->GetCharSize(&width, &height);
    for (int tried = size + step; tried >= kMinFontSize && tried <= kMaxFontSize && tried != size + 3 * step;
         tried += step) {
        view_->SetFont(FontFace.GetValue(), tried);
        int w = 0, h = 0;
        view_->GetCharSize(&w, &h);
        if (w != width || h != height) {
            FontSize.SetValue(tried);
            return;
        }
    }
    // No size within the limits changed the cell, so the view gets its old font back and the
    // stored FontSize was never touched.
    view_->SetFont(FontFace.GetValue(), size);
}
