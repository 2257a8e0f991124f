#include "sorvex/controls.h"

#include <algorithm>

ControlsClass::~ControlsClass()
{
    for (ControlsClass** address : pointers_)
        *address = nullptr;
}

void ControlsClass::Release()
{
    delete this;
}

void ControlsClass::RegisterPointer(ControlsClass** address)
{
    if (address)
        pointers_.push_back(address);
}

void ControlsClass::UnregisterPointer(ControlsClass** address)
{
    pointers_.erase(std::remove(pointers_.begin(), pointers_.end(), address), pointers_.end());
}
