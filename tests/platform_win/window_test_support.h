// Shared helpers of the window layer tests: a message log and a window class that records into it.
#pragma once

#include <string>
#include <vector>

#include "platform/win/layer.h"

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
// Dispatches everything that is ready (no waiting); returns the number of messages.
int Pump();
// Native mouse input at a point of a window (client coordinates, or window coordinates for the non-client area),
// then dispatched.
void MouseAtClient(HWND hwnd, UINT message, int x, int y, WPARAM keys = 0);
void MouseAtWindow(HWND hwnd, UINT message, int x, int y, WPARAM keys = 0);
// Paints everything pending and returns a client pixel as COLORREF.
COLORREF PixelAt(HWND hwnd, int x, int y);
// Saves the pixels of a top-level window (its pop-ups included) as a PNG file, to look at.
bool SavePng(HWND topLevel, const std::string& path);
// Saves <name>.png into the folder named by ZV_TEST_PNG_DIR, when that is set.
void SaveWindowIfAsked(HWND topLevel, const std::string& name);
std::string Name(UINT message);

}  // namespace wintest
