#include "sorvex/abstract_model_queues.h"

void RunQueue::Schedule(const RunQueueItem& item)
{
    for (RunQueueItem& q : items_)
        if (q.cpu == item.cpu) {
            q = item;
            return;
        }
    if (item.due == 0) {
        // Behind the front item, ahead of the other immediate ones.
        if (items_.size() <= 1)
            items_.push_back(item);
        else
            items_.insert(items_.begin() + 1, item);
        return;
    }
    auto it = items_.begin();
    while (it != items_.end() && it->due != 0 && it->due <= item.due)
        ++it;
    items_.insert(it, item);
}

bool RunQueue::TakeRunnable(uint64_t now, uint64_t previous_latest_due, uint64_t wake_ups, RunQueueItem& taken)
{
    if (items_.empty())
        return false;
    const RunQueueItem& front = items_.front();
    // An item due at once counts as due when it was queued: it goes before a front that came due only
    // later, so that one which stays behind the clock does not hold it back for ever.
    const bool immediateWaiting = items_.size() > 1 && items_[1].due == 0;
    const bool due = now >= front.due && (!immediateWaiting || items_[1].queued_at >= front.due);
    if (due || now < front.queued_at || (front.idle && wake_ups != front.wake_seen)) {
        taken = front;
        items_.erase(items_.begin());
        return true;
    }
    if (immediateWaiting) {
        taken = items_[1];
        taken.due = previous_latest_due;
        items_.erase(items_.begin() + 1);
        return true;
    }
    return false;
}
