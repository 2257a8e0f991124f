// Window handle to object, for subclassed windows, with the last lookup remembered in front of the map.
#pragma once

#include <map>

#include "platform/win/win_types.h"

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
