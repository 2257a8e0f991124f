// Message queues: posting from any thread, sending on the owner thread, the paint and timer cycle.
#include <algorithm>

#include "platform/os/time.h"
#include "platform/os/wait_word.h"
#include "platform/win/backend.h"
#include "platform/win/core.h"

namespace platform::win::detail {

namespace {

// Each queue has its own heap allocation, so the raw pointers handed out by CurrentQueue stay
// valid when the vector grows. The mutex guards the vector, not the queues in it.
struct QueueRegistry {
    std::mutex mutex;
    std::vector<std::unique_ptr<ThreadQueue>> queues;
};

// Queues live as long as the process: threads that post (the signal watcher, the
// emulation thread) may still run while static objects are destroyed at exit.
QueueRegistry& Registry()
{
    static QueueRegistry& r = *new QueueRegistry;
    return r;
}

thread_local ThreadQueue* gQueue = nullptr;
// Time of the message last retrieved or dispatched on this thread; PeekMessageA sets it even when
// the message stays queued.
thread_local DWORD gMessageTime = 0;
thread_local DWORD gMessagePos = 0;

// A default id equals no running thread, so until BindBackendThread runs every thread sleeps on
// the wait word of its own queue.
std::atomic<std::thread::id> gBackendThread{};

// The values of a queue's wait word. The owner sleeps on the word itself (a futex): no mutex is taken
// around the wait, so a wake costs the one system call of the sleep.
constexpr uint32_t kAwake = 0, kWokenAwake = 1, kSleeping = 2;

// A window filter also admits messages for its descendants. The range 0, 0 means no limit;
// otherwise both ends are included.
bool Matches(const MSG& m, HWND filter, UINT first, UINT last)
{
    if (filter && m.hwnd != filter && !IsChild(filter, m.hwnd))
        return false;
    if (first == 0 && last == 0)
        return true;
    return m.message >= first && m.message <= last;
}

// The signed difference stays right when the 32-bit tick count wraps: now 5 and due 0xFFFFFFFB
// give 10, so the time is reached. It holds while the two lie less than 2^31 ms apart.
bool TimeReached(uint32_t now, uint32_t due)
{
    return static_cast<int32_t>(now - due) >= 0;
}

// Applies a cross-thread invalidation on the owner thread.
void ApplyInvalidate(const QueuedMessage& q)
{
    // wParam carries the erase flag of the InvalidateRect call that queued the entry. On the owner
    // thread the same call takes its direct path instead of queueing again.
    InvalidateRect(q.msg.hwnd, q.hasRect ? &q.rect : nullptr, q.msg.wParam ? TRUE : FALSE);
}

// Depth-first search that gives a parent before its children, and children from last to first. A
// hidden or destroyed window cuts off its whole subtree.
Window* FindPaintTarget(Window* w, HWND filter)
{
    if (!(w->style & WS_VISIBLE) || w->destroyed)
        return nullptr;
    if (w->ncDirty) {
        // The WM_NCPAINT handler may destroy the window, so the handle is saved and looked up
        // again before w is used further.
        HWND h = w->handle;
        PaintPending(w);
        if (!WindowOf(h))
            return nullptr;
    }
    if (!w->update.empty() && (!filter || w->handle == filter || IsChild(filter, w->handle)))
        return w;
    // By index, as a frame painted on the way may change the list; a destroyed window's list stays until
    // the dead windows are released.
    for (size_t i = w->children.size(); i-- > 0;)
        if (i < w->children.size())
            if (Window* t = FindPaintTarget(w->children[i], filter))
                return t;
    return nullptr;
}

// Returns the first entry that fits the filter. Invalidations and key-state entries met on the way
// are carried out here and never reach the caller: one per pass, with the lock released, after
// which the scan starts again from the front because other threads may have posted meanwhile.
bool TakeMessage(ThreadQueue& q, MSG* out, HWND filter, UINT first, UINT last, bool remove)
{
    for (;;) {
        QueuedMessage taken;
        bool found = false;
        {
            std::lock_guard<std::mutex> lock(q.mutex);
            bool keyAhead = false;
            for (auto it = q.messages.begin(); it != q.messages.end(); ++it) {
                // A key-state entry is applied only by a removing call and only when no skipped
                // key message stands before it. Otherwise the key state would run ahead of input
                // that is still queued.
                if (it->invalidate || (it->keyStateOnly && remove && !keyAhead)) {
                    taken = *it;
                    q.messages.erase(it);
                    found = true;
                    break;
                }
                if (it->keyStateOnly)
                    continue;
                if (Matches(it->msg, filter, first, last)) {
                    taken = *it;
                    if (remove)
                        q.messages.erase(it);
                    found = true;
                    break;
                }
                // Example: the filter skips a key message for A, and a state-only entry for B
                // follows. B's entry stays queued until a call has removed A.
                keyAhead = keyAhead || it->keyInput;
            }
        }
        if (!found)
            return false;
        if (taken.invalidate) {
            ApplyInvalidate(taken);
            continue;
        }
        if (taken.keyStateOnly) {
            ApplyKeyState(taken.vk, taken.sideVk, taken.down);
            continue;
        }
        // The key state changes when the message is removed, so its handler sees the state as of
        // that key. A mere peek leaves it alone.
        if (remove && taken.keyInput)
            ApplyKeyState(taken.vk, taken.sideVk, taken.down);
        *out = taken.msg;
        return true;
    }
}

// Timer messages are made on demand from the timer list and are not stored in the queue. The first
// due timer in list order wins, not the one longest overdue.
bool NextTimer(ThreadQueue& q, MSG* out, HWND filter, UINT first, UINT last, bool remove)
{
    // The probe message bears the filter's own handle, so only the message range is tested here;
    // the loop tests each timer's window.
    if (!Matches(MSG{filter, WM_TIMER, 0, 0, 0, {}, 0}, filter, first, last) && !(first == 0 && last == 0))
        return false;
    uint32_t now = Now();
    for (Timer& t : q.timers) {
        if (!TimeReached(now, t.due))
            continue;
        if (filter && t.hwnd != filter && !IsChild(filter, t.hwnd))
            continue;
        *out = MSG{t.hwnd, WM_TIMER, t.id, reinterpret_cast<LPARAM>(t.proc), now, {}, 0};
        // Example: due 100, interval 30, now 170. Due moves to 130, 160 and 190, so one message
        // stands for three periods. Without removal due stays as it is and the timer is reported
        // again.
        if (remove) {
            // One message per due time; late periods are merged, the phase is kept.
            do
                t.due += t.interval;
            while (TimeReached(now, t.due));
        }
        return true;
    }
    return false;
}

// Looks in a fixed order: queued messages, the quit flag, painting, timers. An unfiltered call
// reaches the timers only when no window is left to paint.
bool PeekInternal(MSG* msg, HWND filter, UINT first, UINT last, UINT flags)
{
    ThreadQueue& q = CurrentQueue();
    q.ReleaseDeadWindows();
    bool remove = (flags & PM_REMOVE) != 0;
    if (TakeMessage(q, msg, filter, first, last, remove))
        return true;
    // WM_QUIT waits until no queued message fits, and it is reported even if the message range
    // excludes it. A window filter holds it back.
    if (q.quit && !filter) {
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, Now(), {}, 0};
        if (remove)
            q.quit = false;
        return true;
    }
    // The mark spares the walk through all windows when nothing has asked for painting since the
    // last search that found nothing.
    if (q.paintMayBePending && ((first == 0 && last == 0) || (WM_PAINT >= first && WM_PAINT <= last))) {
        // A search of every window that finds nothing ends the mark, unless a frame painted on the way set it.
        if (!filter)
            q.paintMayBePending = false;
        for (size_t i = 0; i < q.roots.size(); ++i) {
            Window* r = q.roots[i];
            if (r->destroyed)
                continue;
            if (Window* t = FindPaintTarget(r, filter)) {
                // Set again because retrieving WM_PAINT does not empty the update area; BeginPaint
                // or ValidateRect does that. Other windows may be waiting as well.
                q.paintMayBePending = true;
                *msg = MSG{t->handle, WM_PAINT, 0, 0, Now(), {}, 0};
                return true;
            }
        }
    }
    return NextTimer(q, msg, filter, first, last, remove);
}

// Returns -1 when there is no timer to wait for and 0 when one is already due.
int MsUntilNextTimer(ThreadQueue& q)
{
    if (q.timers.empty())
        return -1;
    uint32_t now = Now();
    int best = 0x7FFFFFFF;
    for (const Timer& t : q.timers) {
        int32_t d = static_cast<int32_t>(t.due - now);
        best = std::min(best, std::max(0, d));
    }
    return best;
}

void WaitForWork(ThreadQueue& q)
{
    // Drawing done so far is presented before the thread sleeps, or it would stay unseen until the
    // next message.
    PresentDirty();
    int timeout = MsUntilNextTimer(q);
    if (gBackendThread.load() == std::this_thread::get_id()) {
        CurrentBackend().wait(timeout);
        return;
    }
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        if (!q.messages.empty())
            return;
    }
    // A message posted after that look finds the word no longer awake (and the sleep is skipped) or sleeping
    // (and ends the sleep).
    uint32_t awake = kAwake;
    if (q.waker.compare_exchange_strong(awake, kSleeping))
        platform::WaitWhileEquals(q.waker, kSleeping, timeout);
    // A wake stored just before this line is overwritten without harm: its entry was queued before
    // the wake, so the caller's next look at the queue finds it.
    q.waker.store(kAwake);
}

}  // namespace

// Binds the calling thread, so it has to run on the thread that is to sleep in the backend's wait.
void BindBackendThread()
{
    gBackendThread.store(std::this_thread::get_id());
}

uint32_t Now()
{
    return platform::GetTickCount();
}

// Creates the queue on a thread's first call; later calls take no lock. The registry keeps the
// queue even after its thread has ended.
ThreadQueue& CurrentQueue()
{
    if (!gQueue) {
        auto q = std::make_unique<ThreadQueue>();
        q->thread = std::this_thread::get_id();
        std::lock_guard<std::mutex> lock(Registry().mutex);
        gQueue = q.get();
        Registry().queues.push_back(std::move(q));
    }
    return *gQueue;
}

// Call it after the entry is in the queue, since a woken owner looks there at once. The system
// call is made only if the exchange shows a sleeping owner.
void WakeQueue(ThreadQueue* q)
{
    if (q->waker.exchange(kWokenAwake) == kSleeping)
        platform::WakeWaiters(q->waker, 1);
    // The bound thread sleeps in the backend and not on the word, so it needs this second wake.
    if (gBackendThread.load() == q->thread)
        CurrentBackend().wake();
}

// w is used without a lookup, so the caller must hold a live window. A post from the owner thread
// needs no wake, as that thread is plainly running.
void Post(Window* w, const QueuedMessage& m, bool front)
{
    ThreadQueue* q = w->queue;
    {
        std::lock_guard<std::mutex> lock(q->mutex);
        if (front)
            q->messages.push_front(m);
        else
            q->messages.push_back(m);
    }
    if (q != gQueue)
        WakeQueue(q);
}

// Keeps key state in step with queued input: while key entries wait, the change is queued behind
// them and TakeMessage applies it in turn; otherwise it takes effect at once.
void ApplyKeyStateInTurn(BYTE vk, BYTE sideVk, bool down)
{
    ThreadQueue& q = CurrentQueue();
    {
        std::lock_guard<std::mutex> lock(q.mutex);
        if (std::any_of(q.messages.begin(), q.messages.end(),
                        [](const QueuedMessage& m) { return m.keyInput || m.keyStateOnly; })) {
            QueuedMessage m;
            m.keyStateOnly = true;
            m.vk = vk;
            m.sideVk = sideVk;
            m.down = down;
            q.messages.push_back(m);
            return;
        }
    }
    ApplyKeyState(vk, sideVk, down);
}

// Goes by handle, so invalidations queued for the window by other threads are dropped as well.
void RemoveMessagesOf(Window* w)
{
    ThreadQueue* q = w->queue;
    std::lock_guard<std::mutex> lock(q->mutex);
    q->messages.erase(std::remove_if(q->messages.begin(), q->messages.end(),
                                     [w](const QueuedMessage& m) { return m.msg.hwnd == w->handle; }),
                      q->messages.end());
}

// Runs the window procedure on the calling thread with no thread check of its own; SendMessageA
// and DispatchMessageA compare threads first. The handler may destroy w, so w is not read after
// the call.
LRESULT Send(Window* w, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!w || w->destroyed || !w->proc)
        return 0;
    ThreadQueue& q = CurrentQueue();
    ++q.depth;
    LRESULT r = w->proc(w->handle, message, wParam, lParam);
    --q.depth;
    return r;
}

}  // namespace platform::win::detail

using namespace platform::win::detail;

// Unlike Send, this does not look at the window: hwnd goes to the procedure unchecked.
LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    proc = ResolveProc(proc);
    if (!proc)
        return 0;
    ThreadQueue& q = CurrentQueue();
    ++q.depth;
    LRESULT r = proc(hwnd, message, wParam, lParam);
    --q.depth;
    return r;
}

// From another thread the call returns 0 without waiting, so data that wParam or lParam points to
// must stay valid until the owner has handled the message.
LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return 0;
    if (w->thread != std::this_thread::get_id()) {
        // Only the owner thread sends; from elsewhere the message is posted.
        PostMessageA(hwnd, message, wParam, lParam);
        return 0;
    }
    return Send(w, message, wParam, lParam);
}

BOOL SendNotifyMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return FALSE;
    if (w->thread == std::this_thread::get_id()) {
        Send(w, message, wParam, lParam);
        return TRUE;
    }
    return PostMessageA(hwnd, message, wParam, lParam);
}

BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!hwnd) {
        ThreadQueue& q = CurrentQueue();
        QueuedMessage m;
        m.msg = MSG{nullptr, message, wParam, lParam, Now(), {}, 0};
        std::lock_guard<std::mutex> lock(q.mutex);
        q.messages.push_back(m);
        return TRUE;
    }
    // The table lock covers the lookup and the read of w->queue. It is released before the queue's
    // mutex is taken, so the two are not held together here.
    std::unique_lock<std::mutex> lock(TableMutex());
    Window* w = FindWindowLocked(hwnd);
    if (!w || w->destroyed)
        return FALSE;
    ThreadQueue* q = w->queue;
    lock.unlock();
    QueuedMessage m;
    m.msg = MSG{hwnd, message, wParam, lParam, Now(), {}, 0};
    {
        std::lock_guard<std::mutex> ql(q->mutex);
        q->messages.push_back(m);
    }
    if (q != &CurrentQueue())
        WakeQueue(q);
    return TRUE;
}

void PostQuitMessage(int exitCode)
{
    ThreadQueue& q = CurrentQueue();
    // A flag instead of a queued message; a second call before WM_QUIT is retrieved replaces the
    // exit code.
    q.quit = true;
    q.quitCode = exitCode;
}

BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT first, UINT last, UINT remove)
{
    CurrentBackend().poll();
    MSG m;
    if (!PeekInternal(&m, hwnd, first, last, remove)) {
        // A program that only peeks and never waits gets its drawing shown here.
        PresentDirty();
        return FALSE;
    }
    if (msg)
        *msg = m;
    gMessageTime = m.time;
    return TRUE;
}

// The loop is needed because WaitForWork also returns on timeouts and for entries that TakeMessage
// handles itself.
BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT first, UINT last)
{
    ThreadQueue& q = CurrentQueue();
    for (;;) {
        CurrentBackend().poll();
        MSG m;
        if (PeekInternal(&m, hwnd, first, last, PM_REMOVE)) {
            if (msg)
                *msg = m;
            gMessageTime = m.time;
            return m.message == WM_QUIT ? FALSE : TRUE;
        }
        WaitForWork(q);
    }
}

// Sleeps at most once, so TRUE does not promise that a message is waiting.
BOOL WaitMessage()
{
    ThreadQueue& q = CurrentQueue();
    MSG m;
    if (PeekInternal(&m, nullptr, 0, 0, PM_NOREMOVE))
        return TRUE;
    WaitForWork(q);
    return TRUE;
}

LRESULT DispatchMessageA(const MSG* msg)
{
    if (!msg)
        return 0;
    gMessageTime = msg->time;
    gMessagePos = MAKELONG(static_cast<WORD>(msg->pt.x), static_cast<WORD>(msg->pt.y));
    ThreadQueue& q = CurrentQueue();
    q.current = *msg;
    // NextTimer puts the callback into lParam; it is called directly and the window procedure is
    // passed over.
    if (msg->message == WM_TIMER && msg->lParam) {
        auto proc = reinterpret_cast<TIMERPROC>(msg->lParam);
        ++q.depth;
        proc(msg->hwnd, WM_TIMER, msg->wParam, Now());
        --q.depth;
        return 0;
    }
    Window* w = WindowOf(msg->hwnd);
    if (!w)
        return 0;
    if (w->thread != std::this_thread::get_id())
        return 0;
    LRESULT r = Send(w, msg->message, msg->wParam, msg->lParam);
    // WindowOf comes before any use of w because the handler may have destroyed it. A window
    // without a procedure cannot validate itself, so its area is emptied here, or WM_PAINT would
    // keep coming.
    if (msg->message == WM_PAINT && WindowOf(msg->hwnd) && !w->update.empty() && w->proc == nullptr)
        w->update.clear();
    return r;
}

// The timer belongs to the calling thread's queue. An existing pair of window and id is restarted
// with the new values; without a window the given id is ignored and a new one is made.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc)
{
    if (hwnd && !WindowOf(hwnd))
        return 0;
    ThreadQueue& q = CurrentQueue();
    // The floor also keeps the interval above zero, without which the catch-up loop in NextTimer
    // would not end.
    if (elapseMs < 10)
        elapseMs = 10;
    if (!hwnd) {
        static UINT_PTR nextId = 0x7000;
        id = ++nextId;
    }
    for (Timer& t : q.timers)
        if (t.hwnd == hwnd && t.id == id) {
            t.interval = elapseMs;
            t.proc = proc;
            t.due = Now() + elapseMs;
            return hwnd ? 1 : id;
        }
    q.timers.push_back(Timer{hwnd, id, elapseMs, proc, Now() + elapseMs});
    return hwnd ? (id ? id : 1) : id;
}

BOOL KillTimer(HWND hwnd, UINT_PTR id)
{
    ThreadQueue& q = CurrentQueue();
    auto it =
        std::find_if(q.timers.begin(), q.timers.end(), [&](const Timer& t) { return t.hwnd == hwnd && t.id == id; });
    if (it == q.timers.end())
        return FALSE;
    q.timers.erase(it);
    // NextTimer queues nothing, so the entries removed here are WM_TIMER messages that were
    // posted.
    std::lock_guard<std::mutex> lock(q.mutex);
    q.messages.erase(std::remove_if(q.messages.begin(), q.messages.end(),
                                    [&](const QueuedMessage& m) {
                                        return m.msg.message == WM_TIMER && m.msg.hwnd == hwnd && m.msg.wParam == id;
                                    }),
                     q.messages.end());
    return TRUE;
}
