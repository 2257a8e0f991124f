// The configuration's console page: a work field whose inner window holds a text console.
#pragma once

#include "sorvex/workfield_class.h"

class Console2;

// The configuration's console page: a 400-line console fills the inner window.
class WFConsole : public WorkField {
public:
    static constexpr int kConsoleLines = 400;

    explicit WFConsole(const WorkFieldParams& params);

    void SetPosition(int x, int y, int w, int h) override;
    void OnTimer() override;
    LRESULT OnMouseWheel(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT OnSize(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;

    // Any thread.
    void Print(const char* text, COLORREF colour);
    // The user-interface thread.
    void SetBackColor(COLORREF colour);
    bool SetFont(const char* face, int height);
    void GetCharSize(int* width, int* height);
    void CopyText();
    void StartLog();
    Console2* GetConsole() const { return console_; }

private:
    WorkFieldParams consoleParams_;
    Console2* console_ = nullptr;  // goes with the inner window
};
