// Bus events of a disk device object in emulated time: one callback per event of its
// controller, so that an event scheduled again moves the pending one and a cancel finds it.
// The events are numbered 0 to Count - 1; the device runs them through its OnEvent.
#pragma once

#include "sorvex/abstract_model.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <utility>

template <class Device, class Event, size_t Count>
class DeviceEvents {
public:
    explicit DeviceEvents(Device* device) : device_(device), callbacks_(Callbacks(std::make_index_sequence<Count>())) {}
    DeviceEvents(const DeviceEvents&) = delete;
    DeviceEvents& operator=(const DeviceEvents&) = delete;

    void Schedule(Event event, uint32_t delayNs, bool periodic) const
    {
        if (AbstractBusInterface* bus = device_->GetAbstractBus())
            bus->ScheduleEvent(device_, callbacks_[static_cast<size_t>(event)], delayNs, periodic);
    }
    void Cancel(Event event) const
    {
        if (AbstractBusInterface* bus = device_->GetAbstractBus())
            bus->CancelEvent(callbacks_[static_cast<size_t>(event)]);
    }

private:
    template <size_t I>
    void Run()
    {
        device_->OnEvent(static_cast<Event>(I));
    }
    template <size_t... I>
    std::array<VoidCallback, Count> Callbacks(std::index_sequence<I...>)
    {
        return {MakeCallback<&DeviceEvents::template Run<I>>(this)...};
    }

    Device* device_;
    std::array<VoidCallback, Count> callbacks_;
};
