// What the MS7004 keyboard and converter tests share: a clock the test moves, peers that record
// what arrives in order (bytes as two hex digits, commands by name), and a window whose key
// messages, made by the window layer from key presses, go to a keyboard as a terminal passes them.
#pragma once

#include <cstdio>
#include <mutex>
#include <string>

#include "platform/os/time.h"
#include "platform/win/backend.h"
#include "platform/win/layer.h"
#include "platform/win/win_api.h"
#include "sorvex/abstract_model_keyboard.h"
#include "sorvex/sockets.h"
#include "support/window_fixture.h"

namespace ms7004_test {

inline uint32_t gNow = 1000;

// Installs the clock for the test's lifetime.
struct ManualClock {
    ManualClock()
    {
        gNow = 1000;
        platform::SetTickSource([] { return gNow; });
    }
    ~ManualClock() { platform::SetTickSource(nullptr); }
    void Advance(uint32_t ms) { gNow += ms; }
};

// One stream end of a type and alias: what arrives on its input, and an output to send from.
class Recorder : public ToolClass {
public:
    explicit Recorder(const char* alias)
        : ObjectClass(nullptr, "tool", "Recorder", "", nullptr, false),
          in("stream", "ByteStream", alias, this, MakeCallback<&Recorder::Receive>(this)),
          out("stream", "ByteStream", alias, this)
    {
        in.SetCommandDispatcher(MakeCallback<&Recorder::OnCommand>(this));
    }

    // Everything since the last call, space separated.
    std::string Take()
    {
        std::lock_guard<std::mutex> hold(mutex_);
        std::string all = log_;
        log_.clear();
        if (!all.empty())
            all.pop_back();
        return all;
    }
    void Send(std::initializer_list<uint8_t> bytes)
    {
        for (uint8_t b : bytes)
            out.Write(b);
    }

    Input_SocketClass in;
    Output_SocketClass out;

private:
    void Receive(SocketData data, SocketClass*)
    {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", static_cast<unsigned>(data & 0xFF));
        std::lock_guard<std::mutex> hold(mutex_);
        log_ += hex;
    }
    void OnCommand(const char* name, intptr_t, SocketClass*)
    {
        std::lock_guard<std::mutex> hold(mutex_);
        log_ += std::string(name) + " ";
    }

    std::mutex mutex_;
    std::string log_;
};

// A focused top-level window that hands its key messages to a keyboard; keys are pressed through the
// window layer, which makes the messages (scan codes, repeat bits, key state) as for a real key.
class KeyWindow {
public:
    KeyWindow()
    {
        static const bool registered = [] {
            windowtest::StartHeadless();
            WNDCLASSA wc{};
            wc.lpfnWndProc = Proc;
            wc.lpszClassName = "MS7004KeyWindow";
            return RegisterClassA(&wc) != 0;
        }();
        (void)registered;
        window = CreateWindowExA(0, "MS7004KeyWindow", "Keys", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100,
                                 nullptr, nullptr, nullptr, nullptr);
        SetFocus(window);
        windowtest::Pump();
    }
    ~KeyWindow()
    {
        // Nothing stays down for the next test.
        platform::win::detail::SyncModifierKeys({false, false, false});
        DestroyWindow(window);
        windowtest::Pump();
        Target() = nullptr;
    }

    void Attach(AbstractKeyboard_Interface* keyboard) { Target() = keyboard; }

    // A key goes down (again: the host's auto-repeat) or up; extended keys have bit 8 in the scan code.
    void Down(uint16_t scan) { Key(scan, true); }
    void Up(uint16_t scan) { Key(scan, false); }
    void Press(uint16_t scan)
    {
        Down(scan);
        Up(scan);
    }
    void Key(uint16_t scan, bool down)
    {
        platform::win::detail::KeyInput(scan & 0xFF, (scan & 0x100) != 0, down, 0, false);
        windowtest::Pump();
    }

    HWND window = nullptr;

private:
    static AbstractKeyboard_Interface*& Target()
    {
        static AbstractKeyboard_Interface* target = nullptr;
        return target;
    }
    static LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message >= WM_KEYFIRST && message <= WM_KEYLAST && Target() && ((lParam >> 16) & 0xFF) != 0)
            return Target()->OnKeyMessage(hwnd, message, wParam, lParam);
        return DefWindowProcA(hwnd, message, wParam, lParam);
    }
};

}  // namespace ms7004_test
