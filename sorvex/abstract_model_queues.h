// The scheduler's two queues: processors waiting for wall-clock time and
// device events waiting for emulated time. Neither takes a lock: the bus
// guards each with its own spin lock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class ObjectClass;
class AbstractCPU_Interface;
class AbstractBusInterface;

// Instructions to run so that a slice ends about three quarters of the way
// to something due in distance_ns; ns_per_instruction must not be 0.
inline uint64_t TrimmedSliceLength(uint64_t distance_ns, uint32_t ns_per_instruction)
{
    uint64_t q = distance_ns / ns_per_instruction;
    return q < 4 ? 1 : q - q / 4;
}

// Instructions for the next slice towards an event distance_ns ahead: three
// quarters of the way while that is not shorter than the shortest slice, else
// exactly to the event, so that it is reached at most one instruction late.
inline uint64_t SliceLengthTowardsEvent(uint64_t distance_ns, uint32_t ns_per_instruction, uint64_t shortest)
{
    uint64_t q = TrimmedSliceLength(distance_ns, ns_per_instruction);
    if (q >= shortest)
        return q;
    uint64_t exact = (distance_ns + ns_per_instruction - 1) / ns_per_instruction;
    return exact < shortest ? exact : shortest;
}

struct RunQueueItem {
    AbstractCPU_Interface* cpu = nullptr;
    uint64_t due = 0;                        // wall-clock ns; 0 = at once
    uint64_t queued_at = 0;                  // wall-clock ns when queued
    uint8_t immediate = 0;                   // 1 when due is 0
    AbstractBusInterface* runner = nullptr;  // 0 = the bus that owns the queue
    // A processor idle in WAIT: due at its next event, and at once after a wake-up of its bus that came
    // later than the wake_seen'th.
    uint8_t idle = 0;
    uint64_t wake_seen = 0;
};

// Items with a due time first, in due order; items due at once behind them. The queues are short
// vectors, reserved ahead: taking an item and queuing it again touches the same memory every time and
// allocates nothing.
class RunQueue {
public:
    RunQueue() { items_.reserve(4); }

    // One item per processor: a queued processor is overwritten in place.
    void Schedule(const RunQueueItem& item);

    // The item to run at wall-clock time now, removed from the queue: the front
    // when it is due (or the clock went back below its queued-at time, or it is
    // idle and the bus has had wake_ups beyond its wake_seen), else an immediate
    // item right behind it, which then carries previous_latest_due as its due.
    // An immediate item queued before the front's due time goes first.
    // False when nothing is to run now.
    bool TakeRunnable(uint64_t now, uint64_t previous_latest_due, uint64_t wake_ups, RunQueueItem& taken);

    bool IsEmpty() const { return items_.empty(); }
    size_t Size() const { return items_.size(); }
    const RunQueueItem& operator[](size_t i) const { return items_[i]; }

private:
    std::vector<RunQueueItem> items_;
};

// Events of emulated time, ordered by due time; Callback is any type with ==.
template <class Callback>
struct BusEventOf {
    ObjectClass* owner = nullptr;
    Callback callback{};
    uint32_t period = 0;  // the delay given; period of a periodic event
    bool periodic = false;
    uint64_t due = 0;
    uint64_t base = 0;   // emulated time when scheduled: origin of a periodic series
    uint64_t count = 0;  // calls of a periodic event since its base
    uint64_t walk = 0;   // the walk of due events it was queued in; 0 outside one
};

template <class Callback>
class EventQueue {
public:
    using Event = BusEventOf<Callback>;

    EventQueue() { events_.reserve(16); }

    // Returns false when the callback was queued already: that event is
    // overwritten where it stands.
    bool Schedule(ObjectClass* owner, Callback callback, uint32_t delay, bool periodic, uint64_t now)
    {
        Event e{owner, callback, delay, periodic, now + delay, now, 0, walk_};
        NoteTakenChanged(callback);
        for (Event& q : events_)
            if (q.callback == callback) {
                q = e;
                return false;
            }
        Insert(e);
        return true;
    }

    // Removes the first event of this callback, if any.
    void Cancel(Callback callback)
    {
        NoteTakenChanged(callback);
        for (auto it = events_.begin(); it != events_.end(); ++it)
            if (it->callback == callback) {
                events_.erase(it);
                return;
            }
    }

    // A walk runs the due events at one time. An event queued while it runs is taken in it only
    // once due, not early: one that queues itself again for less than half an instruction would
    // otherwise be taken again and again at the walk's one time.
    void BeginWalk() { walk_ = ++walks_; }
    void EndWalk() { walk_ = 0; }

    enum class Front { Empty, Due, NotDue };

    // Pops the front event when it is due at now, or less than half an
    // instruction ahead. Otherwise ahead_ns tells how far ahead it lies.
    Front TakeDue(uint64_t now, uint32_t ns_per_instruction, Event& taken, uint64_t& ahead_ns)
    {
        if (events_.empty())
            return Front::Empty;
        const Event& front = events_.front();
        const uint32_t early = walk_ != 0 && front.walk == walk_ ? 0 : ns_per_instruction / 2;
        if (now < front.due && front.due - now >= early) {
            ahead_ns = front.due - now;
            return Front::NotDue;
        }
        taken = front;
        events_.erase(events_.begin());
        takenOut_ = true;
        takenChanged_ = false;
        taken_ = taken.callback;
        return Front::Due;
    }

    // After the call of a periodic event: its next call keeps the series'
    // phase. A period of 0 makes it a one-shot (it would be due forever). A
    // series cancelled or scheduled anew while its call ran is as that left it.
    void Requeue(Event e, uint64_t now)
    {
        const bool changed = takenOut_ && takenChanged_;
        takenOut_ = false;
        if (!e.periodic || e.period == 0 || changed)
            return;
        if (now < e.base) {
            e.base = now;
            e.count = 0;
        } else {
            ++e.count;
        }
        e.due = e.base + (e.count + 1) * e.period;
        Insert(e);
    }

    bool IsEmpty() const { return events_.empty(); }
    size_t Size() const { return events_.size(); }
    const Event& operator[](size_t i) const { return events_[i]; }

private:
    void NoteTakenChanged(Callback callback)
    {
        if (takenOut_ && callback == taken_)
            takenChanged_ = true;
    }

    // Before the first later event; equal dues stay ahead.
    void Insert(const Event& e)
    {
        auto it = events_.begin();
        while (it != events_.end() && it->due <= e.due)
            ++it;
        events_.insert(it, e);
    }

    std::vector<Event> events_;
    uint64_t walk_ = 0;   // the walk running, 0 when none
    uint64_t walks_ = 0;  // walks begun
    // The event taken by TakeDue until its Requeue, and whether it was scheduled or cancelled meanwhile.
    Callback taken_{};
    bool takenOut_ = false;
    bool takenChanged_ = false;
};
