// Shared helpers of the window layer tests: a message log and a window class that records into it.
#pragma once

#include <string>
#include <vector>

#include "platform/win/layer.h"
#include "support/window_fixture.h"

namespace wintest {

struct Logged {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

std::vector<Logged>& Log();
// Messages of interest only (activation, focus, destruction, keys, timers, app messages).
std::vector<Logged> Interesting();
// Registers (once) and returns the class "LogWindow", whose procedure records and then calls DefWindowProcA.
const char* LogClass();
HWND MakeTopLevel(const char* title, DWORD style = WS_OVERLAPPEDWINDOW | WS_VISIBLE, HWND owner = nullptr);
HWND MakeChild(HWND parent, int id, int x, int y, int w, int h, DWORD style = WS_CHILD | WS_VISIBLE, DWORD exStyle = 0);
using windowtest::MouseAt;
using windowtest::MouseAtScreen;
using windowtest::PixelAt;
using windowtest::Pump;
using windowtest::SavePng;
// Native mouse input at a window point (window coordinates: the non-client area), then dispatched.
void MouseAtWindow(HWND hwnd, UINT message, int x, int y, WPARAM keys = 0);
// Saves <name>.png into the folder named by ZV_TEST_PNG_DIR, when that is set.
void SaveWindowIfAsked(HWND topLevel, const std::string& name);
std::string Name(UINT message);

}  // namespace wintest
