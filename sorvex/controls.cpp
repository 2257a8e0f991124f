/*
 * Gives window controls their common services: lifetime, naming, window classes, fonts and
 * pop-ups. An object keeps the addresses of outside pointers to itself and nulls them when it is
 * destroyed. RegisterControlClass reserves a slot in each window, which SetControlOf fills with
 * the control's address. Two calls work as a pair around a pop-up: one notes the mouse press as it
 * closes, the other tells the control whether its click was that press.
 */
#include "sorvex/controls.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>

#include "platform/os/time.h"
#include "sorvex/params.h"

// Writes through the registered addresses, so a holder that goes away first must call
// UnregisterPointer.
ControlsClass::~ControlsClass()
{
    for (ControlsClass** address : pointers_)
        *address = nullptr;
}

// The object must come from new and must not be touched afterwards.
void ControlsClass::Release()
{
    delete this;
}

void ControlsClass::RegisterPointer(ControlsClass** address)
{
    if (address)
        pointers_.push_back(address);
}

void ControlsClass::UnregisterPointer(ControlsClass** address)
{
    pointers_.erase(std::remove(pointers_.begin(), pointers_.end(), address), pointers_.end());
}

// Numbers run per class name from 1 and are not reused: program "app" and class "Edit" give
// "app_Edit_1", then "app_Edit_2".
std::string ControlsClass::MakeInstanceName(const char* className)
{
    static std::mutex mutex;
    static std::map<std::string, int> counters;
    int n;
    {
        std::lock_guard<std::mutex> lock(mutex);
        n = ++counters[className];
    }
    return std::string(GetHostInfo()->programName) + "_" + className + "_" + std::to_string(n);
}

// The caller owns the font and must delete it.
HFONT ControlsClass::CreateControlFont(int height, int weight)
{
    LOGFONTA lf{};
    lf.lfHeight = height;
    lf.lfWeight = weight;
    lf.lfCharSet = RUSSIAN_CHARSET;
    std::strcpy(lf.lfFaceName, "Ms Sans Serif");
    return CreateFontIndirectA(&lf);
}

void ControlsClass::RegisterControlClass(const char* className, UINT style, WNDPROC proc)
{
    static std::mutex mutex;
    static std::set<std::string> registered;
    std::lock_guard<std::mutex> lock(mutex);
    // The first call for a name decides; a later style or proc is ignored.
    if (!registered.insert(className).second)
        return;
    WNDCLASSA wc{};
    wc.style = style;
    wc.lpfnWndProc = proc;
    // Room for the pointer SetControlOf stores at offset 0; it reads as zero until then.
    wc.cbWndExtra = static_cast<int>(sizeof(void*));
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = className;
    RegisterClassA(&wc);
}

// Among negative states only kHeldOne counts as true.
bool ControlsClass::StateValue(int state)
{
    return state < 0 ? static_cast<uint32_t>(state) == static_cast<uint32_t>(StateVarType::kHeldOne) : state != 0;
}

void ControlsClass::KeepPopupInside(HWND control, RECT* popup)
{
    RECT bounds{}, work{};
    if (!GetWindowRect(GetAncestor(control, GA_ROOT), &bounds))
        return;
    if (SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0)) {
        bounds.left = std::max(bounds.left, work.left);
        bounds.top = std::max(bounds.top, work.top);
        bounds.right = std::min(bounds.right, work.right);
        bounds.bottom = std::min(bounds.bottom, work.bottom);
    }
    // Keeps the size, and the near edge wins: within 0..100, 80..130 becomes 50..100, while the
    // oversized 10..160 becomes 0..150.
    auto shift = [](LONG* low, LONG* high, LONG least, LONG most) {
        LONG by = std::min<LONG>(0, most - *high);
        by = std::max<LONG>(by, least - *low);
        *low += by;
        *high += by;
    };
    shift(&popup->left, &popup->right, bounds.left, bounds.right);
    shift(&popup->top, &popup->bottom, bounds.top, bounds.bottom);
}

void ControlsClass::SetControlOf(HWND hwnd, void* control)
{
    SetWindowLongPtrA(hwnd, 0, reinterpret_cast<LONG_PTR>(control));
}

namespace {
// A press that closed a pop-up arrives within this time, else it was not one.
constexpr uint32_t kClosingPressMs = 500;
}  // namespace

void ControlsClass::NotePressThatCloses(HWND control, ClosingPress* press)
{
    POINT cursor{};
    GetCursorPos(&cursor);
    press->pending = WindowFromPoint(cursor) == control;
    press->time = platform::GetTickCount();
}

// Answers once per noted press, since pending is cleared either way.
bool ControlsClass::TakePressThatClosed(ClosingPress* press)
{
    const bool taken = press->pending && platform::GetTickCount() - press->time < kClosingPressMs;
    press->pending = false;
    return taken;
}
