// Events of a controller in emulated time, for tests: one pending entry per event,
// replaced when scheduled again, periodic ones repeating at base + (runs + 1) x period.
#pragma once

#include <cstdint>
#include <functional>
#include <map>

template <class Event>
class EventBench {
public:
    uint64_t now = 0;

    void Schedule(Event e, uint32_t delay, bool periodic) { pending_[e] = {now + delay, periodic ? delay : 0}; }
    void Cancel(Event e) { pending_.erase(e); }
    bool IsPending(Event e) const { return pending_.count(e) != 0; }
    // Time until the event is due (UINT64_MAX when it is not pending).
    uint64_t DueIn(Event e) const
    {
        auto it = pending_.find(e);
        return it == pending_.end() ? UINT64_MAX : it->second.due - now;
    }

    // Runs every event due up to now + ns in time order.
    void Advance(uint64_t ns, const std::function<void(Event)>& run)
    {
        uint64_t end = now + ns;
        for (;;) {
            auto next = pending_.end();
            for (auto it = pending_.begin(); it != pending_.end(); ++it)
                if (it->second.due <= end && (next == pending_.end() || it->second.due < next->second.due))
                    next = it;
            if (next == pending_.end())
                break;
            Event e = next->first;
            now = next->second.due;
            if (next->second.period)
                next->second.due += next->second.period;
            else
                pending_.erase(next);
            run(e);
        }
        now = end;
    }

private:
    struct Entry {
        uint64_t due;
        uint32_t period;
    };
    std::map<Event, Entry> pending_;
};
