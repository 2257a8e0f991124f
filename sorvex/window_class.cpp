/*
 * Registers a window class by name once per process; for a name already known the new procedure
 * and look are ignored, and a failed registration is logged, not returned.
 */
#include "sorvex/window_class.h"

#include "sorvex/logger.h"

void RegisterWindowClass(const std::string& name, WNDPROC proc, const WindowClassLook& look, const char* source)
{
    WNDCLASSA wc{};
    if (GetClassInfoA(GetModuleHandleA(nullptr), name.c_str(), &wc))
        return;
    wc.style = look.style;
    wc.lpfnWndProc = proc;
    // Room for one pointer at offset 0.
    wc.cbWndExtra = sizeof(void*);
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.hIcon = look.icon;
    wc.hCursor = LoadCursorA(nullptr, look.cursor);
    wc.hbrBackground = look.background;
    wc.lpszClassName = name.c_str();
    if (!RegisterClassA(&wc)) {
        LogLastError(source, __LINE__);
        LogMessage(name.c_str(), 'I', source, __LINE__);
    }
}
