// A terminal engine with its hooks recorded, for tests without a window.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "modules/terminal_module/vt_terminal_engine.h"

// Takes the place of host, line, menus and clock. What the engine sends out is kept in public
// members for the test to read, and what it asks for comes from members the test can set
// beforehand. Some hooks call back into the engine before they return, so its reaction is complete
// when the test looks.
class FakeTerminal : public VT_TerminalEngine {
public:
    struct StateVar {
        int value = 0;
        bool held = false;
    };

    FakeTerminal()
    {
        states[State::SlowMultiByte].value = 0;
        tick = 100000;
    }

    // Feeds bytes as the host would and drains them as the next tick does.
    void Feed(const std::string& bytes)
    {
        for (unsigned char c : bytes)
            OnByteReceived(c);
        DrainReceived();
    }

    std::string Row(int r) const
    {
        // In a blank row find_last_not_of gives npos, and npos + 1 is 0, so the result is empty.
        std::string s = ScreenText(r);
        return s.substr(0, s.find_last_not_of(' ') + 1);
    }

    void SetHold(int v) { ChangeState(State::Hold, v); }
    // The user picks a value from a line menu.
    void ChooseLineParam(LineSetting which, int v) { SetLineParam(which, v); }

    // A state that was never set reads as 0 and not held, since the lookup creates it.
    std::map<State, StateVar> states;
    std::string sent;
    std::vector<std::pair<std::string, int>> outputCommands, inputCommands;
    std::vector<int> holdColors;
    std::vector<std::string> warnings, cpsTexts;
    std::vector<bool> scrollLock;
    int activations = 0;
    // Stands still until a test changes it, so no time passes for the engine during a Feed.
    uint32_t tick;
    int runTimeReply = -1;  // answer to Report_RunTimeMS, -1: the line does not answer
    int lineParams[2] = {1, 1};
    bool linked[2] = {false, false};
    std::vector<std::pair<LineSetting, std::vector<MenuItem>>> menus;

protected:
    int StateValue(State s) override { return states[s].value; }
    void ChangeState(State s, int v) override
    {
        StateVar& st = states[s];
        // Any value but 0 counts as 1: setting 5 where 1 stands is no change and calls nothing.
        int nv = v != 0;
        if (st.held || st.value == nv)
            return;
        // Stored before the call, so that the engine reads the new value if it asks for the state
        // in OnHoldChanged.
        st.value = nv;
        if (s == State::Hold)
            OnHoldChanged(nv);
    }
    void WriteToHost(uint8_t b) override { sent += char(b); }
    void SendOutputCommand(const char* name, int value) override
    {
        outputCommands.emplace_back(name, value);
        // The answer comes while the command is still being sent; 0 is a valid answer, and
        // negative values mean silence.
        if (runTimeReply >= 0)
            OnRunTimeMSReported(runTimeReply);
    }
    void SendInputCommand(const char* name, int value) override { inputCommands.emplace_back(name, value); }
    void SetLineParam(LineSetting which, int value) override
    {
        int& p = lineParams[int(which)];
        // An unchanged value is not reported, and neither is a change on a line not yet linked,
        // though its value is kept.
        if (p == value)
            return;
        p = value;
        if (linked[int(which)])
            OnLineParamChanged(which, value);
    }
    void LinkLineParam(LineSetting which) override { linked[int(which)] = true; }
    void ShowLineMenu(LineSetting which, const std::vector<MenuItem>& items) override
    {
        menus.emplace_back(which, items);
    }
    void ShowCpsText(const char* text) override { cpsTexts.push_back(text); }
    void SetHoldButtonColor(int c) override { holdColors.push_back(c); }
    void SetWantedScrollLock(bool on) override { scrollLock.push_back(on); }
    void ActivateWorkfield() override { activations++; }
    void WarnQueueFull(const char* name) override { warnings.push_back(name); }
    uint32_t TickCount() override { return tick; }
};

// The cursor is on the screen: column 80 only as the wrap pending in the bottom row.
inline ::testing::AssertionResult CursorOnScreen(const VT_TerminalEngine& t)
{
    int c = t.CursorColumn(), r = t.CursorRow();
    // Column 80 passes in row 23 and fails in row 5.
    if (r >= 0 && r < VT_TerminalEngine::kRows && c >= 0 &&
        (c < VT_TerminalEngine::kCols || (c == VT_TerminalEngine::kCols && r == VT_TerminalEngine::kRows - 1)))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "cursor at row " << r << ", column " << c;
}
