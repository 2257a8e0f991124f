// Calls of the window layer that have no Windows counterpart: start-up, backend choice, the main window that
// SIGTERM/SIGINT close, the keyboard grab, resource tables and dialog templates.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/win_api.h"

namespace platform::win {

enum class BackendKind { Automatic, Headless, Gtk };

// Chooses the backend once (GTK when a display is reachable, else headless); later calls return the choice.
BackendKind StartWindowLayer(BackendKind wanted = BackendKind::Automatic);
bool IsHeadless();
// The display the windows show on, whose keyboard the programs on it share ("" without one).
std::string DisplayName();

// SIGTERM and SIGINT post WM_CLOSE to this window (0 stops it).
void SetMainWindow(HWND hwnd);
// Takes SIGTERM and SIGINT from now on: the program calls it before it writes anything. A signal
// that comes before the main window is set closes that window as soon as it is set.
void InstallCloseSignals();
// True once SIGTERM or SIGINT came: long work (a configuration load) stops at its next step.
bool CloseRequested();
HWND GetMainWindow();

// Windows-1251 text as UTF-8, for text that leaves the program outside its windows.
std::string TextToUtf8(const std::string& text);

// While on, the display backend grabs the keyboard so that system keys reach the program.
void GrabKeyboard(bool on);

// Lock-key lamps as the layer keeps them: on an X display they are the display's locks and lights, which the
// layer sets; elsewhere the host's own cannot be set from here.
struct LockLamps {
    bool capsLock, numLock, scrollLock;
};
LockLamps GetLockLamps();

// Named bitmaps (LoadBitmapA), icons (LoadIconA) and accelerator tables (LoadAcceleratorsA), registered by the
// program as C++ tables. Strings and dialog templates by language are the framework's resource tables; a dialog
// template found there is shown with DialogBoxIndirectParamA.
void RegisterBitmapResource(const char* name, int width, int height, const uint32_t* rgbPixels);
void RegisterIconResource(const char* name, int width, int height, const uint32_t* argbPixels);
void RegisterAcceleratorResource(const char* name, std::vector<ACCEL> entries);

// Waves that PlaySoundA plays: unsigned 8-bit mono samples at their rate.
void RegisterWaveResource(const char* name, int sampleRate, std::vector<uint8_t> samples);

// Takes the sounds in place of the sound device (tests); called on the player thread, one sound at a time, and
// the sound counts as playing until Play returns. Null gives the device back.
class SoundSink {
public:
    virtual ~SoundSink() = default;
    virtual void Play(const std::string& name, int sampleRate, const std::vector<uint8_t>& samples) = 0;
};
void SetSoundSink(SoundSink* sink);
// Receives the one line the player writes when the sound device cannot be used (the program's error log).
void SetSoundErrorReport(void (*report)(const char* text));
// Waits until no sound is playing or waiting (tests).
void WaitForSoundIdle();

struct DialogItem {
    std::string className;  // "BUTTON", "STATIC", ...
    std::string text;
    int id = 0;
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;  // dialog units
};

// An in-memory dialog template; coordinates in dialog units of its font.
struct DialogTemplateData {
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    std::string caption;
    std::string fontFace = "MS Sans Serif";
    int fontPoints = 8;
    std::vector<DialogItem> items;
};

// An in-memory menu template: the items of the bar, a pop-up's items nested in it.
struct MenuTemplateItem {
    std::string text;
    UINT id = 0;
    UINT flags = MF_STRING;  // MF_SEPARATOR, MF_GRAYED, MF_CHECKED, ...; MF_POPUP is implied by items
    std::vector<MenuTemplateItem> items;
};
struct MenuTemplateData {
    std::vector<MenuTemplateItem> items;
};

}  // namespace platform::win

// The template type DialogBoxIndirectParamA takes.
struct DialogTemplate : platform::win::DialogTemplateData {};
// And LoadMenuIndirectA.
struct MenuTemplate : platform::win::MenuTemplateData {};
