// Window handle to object, for subclassed windows, with the last lookup remembered in front of the map;
// and one window procedure for the subclassed controls of an object type.
#pragma once

#include <map>

#include "platform/win/win_api.h"

template <class T>
class WindowMap {
public:
    void Add(HWND hwnd, T* object) { objects_[hwnd] = object; }
    // Also forgets the remembered lookup, so that a later window with the same handle is not taken for it.
    void Remove(HWND hwnd)
    {
        objects_.erase(hwnd);
        if (lastWindow_ == hwnd) {
            lastWindow_ = nullptr;
            lastObject_ = nullptr;
        }
    }
    T* Find(HWND hwnd)
    {
        if (hwnd == lastWindow_)
            return lastObject_;
        auto it = objects_.find(hwnd);
        if (it == objects_.end())
            return nullptr;
        lastWindow_ = hwnd;
        lastObject_ = it->second;
        return it->second;
    }

private:
    std::map<HWND, T*> objects_;
    HWND lastWindow_ = nullptr;
    T* lastObject_ = nullptr;
};

// Controls of one window class subclassed by objects of type T: each message of a control goes to its
// object's `Handler`, which passes what it does not finish to the control's own procedure
// (CallControlProc); a window whose object is gone goes there straight.
template <class T, LRESULT (T::*Handler)(HWND, UINT, WPARAM, LPARAM)>
class SubclassedControls {
public:
    static void Subclass(HWND hwnd, T* object)
    {
        Objects().Add(hwnd, object);
        auto previous = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassedControls::Procedure)));
        if (ControlProc() == nullptr)
            ControlProc() = previous;
    }
    static void Forget(HWND hwnd) { Objects().Remove(hwnd); }
    static LRESULT CallControlProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        WNDPROC proc = ControlProc();
        return proc ? CallWindowProcA(proc, hwnd, message, wParam, lParam)
                    : DefWindowProcA(hwnd, message, wParam, lParam);
    }

private:
    static LRESULT CALLBACK Procedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
    {
        T* object = Objects().Find(hwnd);
        return object ? (object->*Handler)(hwnd, message, wParam, lParam)
                      : CallControlProc(hwnd, message, wParam, lParam);
    }
    static WindowMap<T>& Objects()
    {
        static WindowMap<T> map;
        return map;
    }
    // The window class's procedure, taken from the first control subclassed.
    static WNDPROC& ControlProc()
    {
        static WNDPROC proc = nullptr;
        return proc;
    }
};
