#include "sorvex/abstract_model_queues.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Distinct processor identities; the queue never calls them.
AbstractCPU_Interface* Cpu(int i)
{
    return reinterpret_cast<AbstractCPU_Interface*>(static_cast<uintptr_t>(0x1000 * i));
}

RunQueueItem Item(int cpu, uint64_t due, uint64_t queued_at = 0)
{
    return RunQueueItem{Cpu(cpu), due, queued_at, uint8_t(due == 0), nullptr};
}

std::string Order(const RunQueue& q)
{
    std::string s;
    for (size_t i = 0; i < q.Size(); ++i)
        s += char('A' + reinterpret_cast<uintptr_t>(q[i].cpu) / 0x1000 - 1);
    return s;
}

TEST(RunQueue, ItemsWithDueTimeComeFirstInDueOrderImmediateOnesBehind)
{
    RunQueue q;
    q.Schedule(Item(1, 0));    // A at once
    q.Schedule(Item(2, 500));  // B timed goes before A
    EXPECT_EQ(Order(q), "BA");
    q.Schedule(Item(3, 0));  // C at once: right behind the front item
    EXPECT_EQ(Order(q), "BCA");
    q.Schedule(Item(4, 300));  // D earlier than B
    q.Schedule(Item(5, 500));  // E equal to B: stays behind it
    EXPECT_EQ(Order(q), "DBECA");
}

TEST(RunQueue, ImmediateItemBehindALoneItemIsAppended)
{
    RunQueue q;
    q.Schedule(Item(2, 500));
    q.Schedule(Item(3, 0));
    EXPECT_EQ(Order(q), "BC");
}

TEST(RunQueue, RequeuingAProcessorOverwritesItInPlace)
{
    RunQueue q;
    q.Schedule(Item(1, 100));
    q.Schedule(Item(2, 200));
    q.Schedule(Item(3, 300));
    q.Schedule(Item(1, 1000));  // belongs at the end, stays at the front
    ASSERT_EQ(Order(q), "ABC");
    EXPECT_EQ(q[0].due, 1000u);
    q.Schedule(Item(3, 0));
    EXPECT_EQ(Order(q), "ABC");
    EXPECT_EQ(q[2].immediate, 1);
}

TEST(RunQueue, TakesTheDueFrontOrElseAnImmediateSecondItem)
{
    RunQueue q;
    RunQueueItem taken;
    q.Schedule(Item(1, 1000, 10));
    EXPECT_FALSE(q.TakeRunnable(999, 0, 0, taken));
    q.Schedule(Item(2, 0, 10));
    ASSERT_TRUE(q.TakeRunnable(999, 777, 0, taken));
    EXPECT_EQ(taken.cpu, Cpu(2));
    EXPECT_EQ(taken.due, 777u);  // the previous latest due stands in for its due
    ASSERT_TRUE(q.TakeRunnable(1000, 0, 0, taken));
    EXPECT_EQ(taken.cpu, Cpu(1));
    EXPECT_TRUE(q.IsEmpty());
    EXPECT_FALSE(q.TakeRunnable(5000, 0, 0, taken));
}

TEST(RunQueue, ImmediateItemGoesBeforeAFrontThatCameDueAfterItWasQueued)
{
    // A front that stays behind the clock would otherwise hold the item back for ever.
    RunQueue q;
    RunQueueItem taken;
    q.Schedule(Item(1, 1000, 900));
    q.Schedule(Item(2, 0, 950));
    ASSERT_TRUE(q.TakeRunnable(5000, 777, 0, taken));
    EXPECT_EQ(taken.cpu, Cpu(2));
    EXPECT_EQ(taken.due, 777u);
    // Queued once the front was due, it waits for the front.
    q.Schedule(Item(2, 0, 1000));
    ASSERT_TRUE(q.TakeRunnable(5000, 0, 0, taken));
    EXPECT_EQ(taken.cpu, Cpu(1));
    ASSERT_TRUE(q.TakeRunnable(5000, 0, 0, taken));
    EXPECT_EQ(taken.cpu, Cpu(2));
}

TEST(RunQueue, ImmediateFrontRunsAtOnce)
{
    RunQueue q;
    RunQueueItem taken;
    q.Schedule(Item(1, 0, 50));
    ASSERT_TRUE(q.TakeRunnable(50, 0, 0, taken));
    EXPECT_EQ(taken.cpu, Cpu(1));
}

TEST(RunQueue, ClockGoingBackBelowQueuedTimeRunsTheFront)
{
    RunQueue q;
    RunQueueItem taken;
    q.Schedule(Item(1, 9000, 8000));
    EXPECT_FALSE(q.TakeRunnable(8500, 0, 0, taken));
    EXPECT_TRUE(q.TakeRunnable(100, 0, 0, taken));  // tick count wrapped
}

TEST(RunQueue, IdleFrontRunsAtItsDueOrAfterALaterWakeUp)
{
    RunQueue q;
    RunQueueItem taken;
    RunQueueItem idle = Item(1, 9000, 1000);
    idle.idle = 1;
    idle.wake_seen = 4;
    q.Schedule(idle);
    EXPECT_FALSE(q.TakeRunnable(2000, 0, 4, taken));
    ASSERT_TRUE(q.TakeRunnable(2000, 0, 5, taken));
    EXPECT_EQ(taken.cpu, Cpu(1));
    q.Schedule(idle);
    EXPECT_TRUE(q.TakeRunnable(9000, 0, 4, taken));
    // A paced item is not woken.
    q.Schedule(Item(2, 9000, 1000));
    EXPECT_FALSE(q.TakeRunnable(2000, 0, 5, taken));
}

TEST(SliceTrimming, EndsAtThreeQuartersOfTheDistanceAtLeastOneInstruction)
{
    struct Case {
        uint64_t distance;
        uint32_t ns;
        uint64_t q;
    } cases[] = {{0, 100, 1}, {399, 100, 1}, {400, 100, 3}, {1000, 10, 75}, {10000, 2, 3750}, {7, 1, 6}};
    for (const Case& c : cases)
        EXPECT_EQ(TrimmedSliceLength(c.distance, c.ns), c.q) << c.distance << "/" << c.ns;
}

TEST(SliceTrimming, TowardsAnEventKeepsTheShortestSliceUnlessTheEventIsNearer)
{
    struct Case {
        uint64_t distance;
        uint32_t ns;
        uint64_t shortest;
        uint64_t q;
    } cases[] = {
        {10000, 2, 500, 3750},  // three quarters
        {1200, 2, 500, 500},    // three quarters would be shorter than the shortest
        {600, 2, 500, 300},     // nearer than the shortest slice: exactly to it
        {601, 2, 500, 301},     // the instruction that reaches it
        {1, 100, 4, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SliceLengthTowardsEvent(c.distance, c.ns, c.shortest), c.q) << c.distance << "/" << c.ns;
}

// Events: a callback identity and a log of the calls.
struct Ev {
    int id = 0;
    bool operator==(const Ev&) const = default;
};
using Queue = EventQueue<Ev>;

std::string Ids(const Queue& q)
{
    std::string s;
    for (size_t i = 0; i < q.Size(); ++i)
        s += std::to_string(q[i].callback.id);
    return s;
}

// Runs every due event at now, the way the bus walks its queue; returns the ids called.
std::string Walk(Queue& q, uint64_t now, uint32_t ns, uint64_t* ahead = nullptr)
{
    std::string called;
    Queue::Event e;
    uint64_t a = 0;
    while (q.TakeDue(now, ns, e, a) == Queue::Front::Due) {
        called += std::to_string(e.callback.id);
        q.Requeue(e, now);
    }
    if (ahead)
        *ahead = a;
    return called;
}

TEST(EventQueue, EqualDueEventsRunInTheOrderScheduled)
{
    Queue q;
    EXPECT_TRUE(q.Schedule(nullptr, {1}, 100, false, 0));
    EXPECT_TRUE(q.Schedule(nullptr, {2}, 50, false, 0));
    EXPECT_TRUE(q.Schedule(nullptr, {3}, 100, false, 0));
    EXPECT_TRUE(q.Schedule(nullptr, {4}, 50, false, 0));
    EXPECT_EQ(Ids(q), "2413");
    EXPECT_EQ(Walk(q, 100, 0), "2413");
}

TEST(EventQueue, ReschedulingKeepsThePlaceAndBlocksEarlierEventsBehind)
{
    Queue q;
    q.Schedule(nullptr, {1}, 100, false, 0);
    q.Schedule(nullptr, {2}, 200, false, 0);
    EXPECT_FALSE(q.Schedule(nullptr, {1}, 500, true, 0));
    EXPECT_EQ(Ids(q), "12");
    EXPECT_EQ(q[0].due, 500u);
    EXPECT_TRUE(q[0].periodic);
    EXPECT_EQ(Walk(q, 300, 0), "");  // 2 is due but waits behind 1
    EXPECT_EQ(Walk(q, 500, 0), "12");
}

TEST(EventQueue, HalfAnInstructionAheadRunsNowFurtherEndsTheWalk)
{
    Queue q;
    uint64_t ahead = 0;
    q.Schedule(nullptr, {1}, 1049, false, 0);
    q.Schedule(nullptr, {2}, 1051, false, 0);
    EXPECT_EQ(Walk(q, 1000, 100, &ahead), "1");  // 49 < 50
    EXPECT_EQ(ahead, 51u);
    q.Cancel({2});
    q.Schedule(nullptr, {3}, 1050, false, 0);
    EXPECT_EQ(Walk(q, 1000, 101, &ahead), "");  // 50 is not less than 101 / 2
    EXPECT_EQ(Walk(q, 1000, 102, &ahead), "3");
}

TEST(EventQueue, AnEventQueuedDuringAWalkIsTakenInItOnlyOnceDue)
{
    Queue q;
    Queue::Event e;
    uint64_t ahead = 0;
    q.Schedule(nullptr, {1}, 1040, false, 0);
    q.BeginWalk();
    ASSERT_EQ(q.TakeDue(1000, 100, e, ahead), Queue::Front::Due);  // 40 early
    q.Schedule(nullptr, {1}, 40, false, 1000);                     // itself again, for the rest
    q.Schedule(nullptr, {2}, 0, false, 1000);                      // due at once
    ASSERT_EQ(q.TakeDue(1000, 100, e, ahead), Queue::Front::Due);
    EXPECT_EQ(e.callback.id, 2);
    EXPECT_EQ(q.TakeDue(1000, 100, e, ahead), Queue::Front::NotDue);
    EXPECT_EQ(ahead, 40u);
    q.EndWalk();
    EXPECT_EQ(Walk(q, 1000, 100), "1");  // the next walk takes it half an instruction early again
}

TEST(EventQueue, UnknownInstructionTimeRunsOnlyDueEvents)
{
    Queue q;
    q.Schedule(nullptr, {1}, 1000, false, 0);
    q.Schedule(nullptr, {2}, 1001, false, 0);
    EXPECT_EQ(Walk(q, 1000, 0), "1");
    EXPECT_EQ(q.Size(), 1u);
}

TEST(EventQueue, CancelRemovesOnlyTheFirstMatchingEvent)
{
    Queue q;
    q.Cancel({9});  // nothing queued: nothing happens
    q.Schedule(nullptr, {1}, 10, false, 0);
    q.Schedule(nullptr, {2}, 20, false, 0);
    q.Cancel({1});
    EXPECT_EQ(Ids(q), "2");
    q.Cancel({9});
    EXPECT_EQ(Ids(q), "2");
}

TEST(EventQueue, PeriodicEventKeepsItsPhaseAndCatchesUpOnePassEach)
{
    Queue q;
    q.Schedule(nullptr, {1}, 100, true, 1000);
    EXPECT_EQ(Walk(q, 1099, 0), "");
    EXPECT_EQ(Walk(q, 1130, 0), "1");
    EXPECT_EQ(q[0].due, 1200u);          // not 1230: the series keeps its phase
    EXPECT_EQ(Walk(q, 1450, 0), "111");  // late: runs as often as it fell behind
    EXPECT_EQ(q[0].due, 1500u);
}

TEST(EventQueue, PeriodicSeriesRestartsWhenTimeIsFoundBeforeItsBase)
{
    Queue q;
    q.Schedule(nullptr, {1}, 100, true, 1000);
    Queue::Event e;
    uint64_t ahead;
    ASSERT_EQ(q.TakeDue(1100, 0, e, ahead), Queue::Front::Due);
    q.Requeue(e, 500);  // processor time went back (power cycle)
    EXPECT_EQ(q[0].base, 500u);
    EXPECT_EQ(q[0].count, 0u);
    EXPECT_EQ(q[0].due, 600u);
}

TEST(EventQueue, PeriodicWithPeriodZeroIsAOneShot)
{
    Queue q;
    q.Schedule(nullptr, {1}, 0, true, 1000);
    EXPECT_EQ(Walk(q, 1000, 0), "1");
    EXPECT_TRUE(q.IsEmpty());
}

}  // namespace
