// One window procedure for windows that belong to an object: the object's address comes with the
// window's creation (lpCreateParams) and stays in the window data at `Slot` from the message
// `StoredOn` on; each message then goes to the object's `Handler`, and those before to DefWindowProcA.
#pragma once

#include "platform/win/win_api.h"

template <class T, LRESULT (T::*Handler)(HWND, UINT, WPARAM, LPARAM), int Slot = 0, UINT StoredOn = WM_NCCREATE>
LRESULT CALLBACK MemberWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == StoredOn) {
        const auto* cs = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        if (cs != nullptr && cs->lpCreateParams != nullptr)
            SetWindowLongPtrA(hwnd, Slot, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    }
    T* object = reinterpret_cast<T*>(GetWindowLongPtrA(hwnd, Slot));
    if (object == nullptr)
        return DefWindowProcA(hwnd, message, wParam, lParam);
    return (object->*Handler)(hwnd, message, wParam, lParam);
}
