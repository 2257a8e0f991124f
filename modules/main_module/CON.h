// The console tool ("Console"): a text console in a tab or a separate window. Its "TextStream"
// input shows lines; its "ByteStream" input shows bytes as printed text through the KOI-7/KOI-8
// code tables (printer modes) or as a dump of their codes. Typed keys go to its "ByteStream"
// output or to an attached keyboard; it keeps a log and changes its font with Ctrl and the wheel.
#pragma once

#include <memory>
#include <string>

#include "sorvex/abstract_model_keyboard.h"
#include "sorvex/console2.h"
#include "sorvex/params.h"
#include "sorvex/sockets.h"
#include "sorvex/workfield_owner.h"

class CON_Class : public ToolClass, public WorkfieldOwnerClass, public AbstractKeyboard_AttachPointOwner {
public:
    static constexpr int kMinFontSize = 14, kMaxFontSize = 36;
    static constexpr int kBadFrameFlag = 01000;

    CON_Class(ConfigInterface* config, const char* name);
    ~CON_Class() override;

    // The font one step smaller (wheel towards the user) or larger, kept when the cell changes.
    virtual void ZoomFont(WPARAM wParam);

    // TicksUserInterface
    void OnTick() override;
    // WorkfieldOwnerInterface
    void OnTimer() override;
    HWND GetFocusWindow() override;
    void OnActivate(bool active) override;
    LRESULT OnMouseWheel(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT OnKeyMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnResize(RECT rect) override;

    // A byte of the input (01000 added for a framing error), and one byte through the code tables.
    void DumpCharCodes(int value);
    void PrintChar(uint8_t c);

    Console2* View() const { return view_.get(); }

    Input_SocketClass TextInput;
    Input_SocketClass ByteInput;
    Output_SocketClass ByteOutput;
    StateVarType ClearScreen;
    StateVarType Log;
    IntegerParameter FontSize;
    StringParameter FontFace;
    IntegerParameter BackgroundColor_RGB;
    IntegerParameter PrinterPaperColor_RGB;
    IntegerConstant DumpMode;
    IntegerConstant DumpCols;
    IntegerConstant DumpRadix;
    StringConstant LeftDumpSeparator;
    StringConstant RightDumpSeparator;
    IntegerConstant PrinterMode;
    IntegerConstant PrinterLeftMargin_px;

private:
    void OnTextReceived(SocketData data, SocketClass* sender);
    void OnByteReceived(SocketData data, SocketClass* sender);
    void OnBadFrame(intptr_t value, SocketClass* sender);
    void OnClearLog(intptr_t value, SocketClass* sender);
    void OnProtectLog(intptr_t value, SocketClass* sender);
    void OnClearScreenChanged(const char* name, int value);
    void OnLogChanged(const char* name, int value);
    void ClearView();
    void SetCapturedKeys(bool on);
    std::string DumpText(int value);
    std::string Inline(int value) const;
    std::string Cell(int value) const;
    std::string CodeOnly(int value) const;

    WorkFieldParams viewParams_{};
    std::unique_ptr<Console2> view_;
    bool shifted_ = false;  // SO seen, SI not yet
    int column_ = 0;
    std::string textRow_;
    char left_ = '\xAB', right_ = '\xBB';
};

ObjectClass* CreateCON_Class(ConfigInterface* parent, const char* objectName);
