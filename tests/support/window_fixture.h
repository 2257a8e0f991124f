// The window tests' set-up on the headless window layer: a message pump, a plain parent window that
// records its messages, an owner that records what its work field tells it, native mouse input, pixels
// and screenshots.
#pragma once

#include <string>
#include <vector>

#include "platform/win/layer.h"
#include "sorvex/workfield_class.h"

namespace windowtest {

void StartHeadless();

// Dispatches everything that is ready (no waiting); returns the number of messages.
int Pump();

// A visible top-level window of a class that records its messages.
struct ParentWindow {
    static std::vector<MSG>& Messages();
    static HWND Create(int width = 640, int height = 480);
};

// An owner without a configuration: counts the calls of its work field.
class RecordingOwner : public ObjectClass, public WorkfieldOwnerInterface {
public:
    RecordingOwner() : ObjectClass(nullptr, "tool", "RecordingOwner", "", nullptr, false), WorkfieldOwnerInterface(this)
    {
    }

    void OnSysColorChange() override {}
    void Arrange(bool) override { ++arranges; }
    void OnTimer() override { ++timers; }
    HWND GetFocusWindow() override { return focusWindow; }
    void OnActivate(bool active) override { activations.push_back(active); }
    void DockWorkField() override { ++docks; }
    LRESULT OnKeyMessage(HWND, UINT message, WPARAM, LPARAM) override
    {
        keys.push_back(message);
        return 1;
    }

    int arranges = 0;
    int timers = 0;
    int docks = 0;
    HWND focusWindow = nullptr;
    std::vector<bool> activations;
    std::vector<UINT> keys;
};

// Position and size of a child within its parent's client area.
RECT ChildRect(HWND child);

// Native mouse input at a screen point over a window (pop-ups take theirs from their owner's surface),
// dispatched. For WM_MOUSEWHEEL the high word of keys is the wheel's delta.
void MouseAtScreen(HWND hwnd, UINT message, POINT screen, WPARAM keys = 0);
// The same at a client point of the window.
void MouseAt(HWND hwnd, UINT message, int x, int y, WPARAM keys = 0);
void ClickAt(HWND hwnd, int x, int y);

// Paints what is pending and reads a client pixel.
COLORREF PixelAt(HWND hwnd, int x, int y);
// Paints what is pending and saves what a top-level window shows (its pop-ups included) as a PNG file.
bool SavePng(HWND topLevel, const std::string& path);
// The same as <build folder>/screenshots/<name>.png, for a look.
bool SaveScreenshot(HWND topLevel, const std::string& name);

std::string ClassOf(HWND hwnd);

}  // namespace windowtest
