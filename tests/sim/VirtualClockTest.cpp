/*
 * Tests the simulated clock, a queue of callbacks keyed by cycle time that RunFor, RunUntil and
 * AwaitUntil drive forward. Events run in time order, ties in scheduling order, and Now inside an
 * event is that event's time. Events may schedule or cancel others, or drive the clock themselves,
 * which moves time past the outer run's end. AwaitUntil takes an absolute deadline: it drives the
 * clock when no other thread does, and otherwise waits on another thread's driving, woken by
 * Notify. A cycle is 125 µs, and conversions round up.
 */
#include "sim/VirtualClock.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using sim::Cycles;
using sim::VirtualClock;

TEST(VirtualClock, EventsRunInTimeThenSchedulingOrder)
{
    VirtualClock clock;
    std::vector<int> order;
    clock.ScheduleAt(5, [&] { order.push_back(3); });
    clock.ScheduleAt(2, [&] { order.push_back(1); });
    clock.ScheduleAt(5, [&] { order.push_back(4); });
    clock.ScheduleAt(2, [&] { order.push_back(2); });
    // Now ends at the run's end, 10, not at the last event's time, 5.
    clock.RunFor(10);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 4}));
    EXPECT_EQ(clock.Now(), 10u);
}

TEST(VirtualClock, RunForStopsAtItsEndAndLeavesLaterEvents)
{
    VirtualClock clock;
    int ran = 0;
    clock.ScheduleAt(10, [&] { ++ran; });
    clock.ScheduleAt(11, [&] { ++ran; });
    // The end is inclusive: the event at exactly 10 runs, while the one at 11 stays queued.
    clock.RunFor(10);
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(clock.PendingEvents(), 1u);
    EXPECT_EQ(clock.NextEventTime(), Cycles(11));
}

TEST(VirtualClock, TimeSeenInsideAnEventIsItsOwn)
{
    VirtualClock clock;
    Cycles seen = 0;
    clock.ScheduleAt(7, [&] { seen = clock.Now(); });
    clock.RunFor(100);
    EXPECT_EQ(seen, 7u);
}

TEST(VirtualClock, EventsScheduledFromEventsRunInTheSameRun)
{
    VirtualClock clock;
    int ticks = 0;
    std::function<void()> tick = [&] {
        if (++ticks < 8) {
            clock.ScheduleAfter(1, tick);
        }
    };
    clock.ScheduleAfter(1, tick);
    // Each tick schedules the next one cycle on, at times 1 to 8, all inside this single run.
    clock.RunFor(100);
    EXPECT_EQ(ticks, 8);
}

TEST(VirtualClock, CancelledEventDoesNotRun)
{
    VirtualClock clock;
    bool ran = false;
    auto id = clock.ScheduleAt(3, [&] { ran = true; });
    EXPECT_TRUE(clock.Cancel(id));
    // Cancel reports true only for an event still queued; the second call finds nothing.
    EXPECT_FALSE(clock.Cancel(id));
    clock.RunFor(5);
    EXPECT_FALSE(ran);
}

TEST(VirtualClock, RunUntilStopsWhenTheConditionHolds)
{
    VirtualClock clock;
    bool flag = false;
    clock.ScheduleAt(40, [&] { flag = true; });
    EXPECT_TRUE(clock.RunUntil([&] { return flag; }, 1000));
    EXPECT_EQ(clock.Now(), 40u);
    // The limit is relative to the start: from 40, a limit of 60 ends at 100.
    EXPECT_FALSE(clock.RunUntil([] { return false; }, 60));
    EXPECT_EQ(clock.Now(), 100u);
}

TEST(VirtualClock, NestedDrivingFromAnEventAdvancesTime)
{
    VirtualClock clock;
    bool inner = false;
    clock.ScheduleAt(10, [&] { inner = true; });
    // The nested RunFor from time 5 runs to 25 and the event at 10. The outer run, due to end at
    // 6, then finds time already past its end and returns with Now at 25.
    clock.ScheduleAt(5, [&] { clock.RunFor(20); }); // a stall inside an event
    clock.RunFor(6);
    EXPECT_TRUE(inner);
    EXPECT_EQ(clock.Now(), 25u);
}

TEST(VirtualClock, AwaitDrivesWhenNobodyElseDoes)
{
    VirtualClock clock;
    bool flag = false;
    clock.ScheduleAt(sim::CyclesFromMilliseconds(20), [&] { flag = true; });
    EXPECT_TRUE(clock.AwaitUntil(sim::CyclesFromMilliseconds(750), [&] { return flag; }));
    EXPECT_EQ(clock.Now(), sim::CyclesFromMilliseconds(20));
    // The deadline is absolute, so it is added to Now here: the wait runs from 20 ms to 770 ms and
    // fails.
    EXPECT_FALSE(clock.AwaitUntil(clock.Now() + sim::CyclesFromMilliseconds(750), [] { return false; }));
    EXPECT_EQ(clock.Now(), sim::CyclesFromMilliseconds(770));
}

TEST(VirtualClock, AwaitFromAnotherThreadFollowsTheDriver)
{
    VirtualClock clock;
    std::atomic<bool> flag{false};
    std::atomic<bool> result{false};
    std::atomic<bool> started{false};
    clock.ScheduleAt(400, [&] { flag = true; });
    // The main thread drives; the other thread only waits on what driving does.
    std::thread waiter;
    // The waiter starts inside an event, and the event spins until the thread is running, so its
    // AwaitUntil begins while the main thread is driving. The main thread then reaches 400, and
    // the flag set there ends the wait well before the deadline of 1000.
    clock.ScheduleAt(1, [&] {
        waiter = std::thread([&] {
            started = true;
            result = clock.AwaitUntil(1000, [&] { return flag.load(); });
        });
        while (!started) {
            std::this_thread::yield();
        }
    });
    clock.RunFor(2000);
    waiter.join();
    EXPECT_TRUE(result);
}

// The driver is busy in an event; the waiter's change arrives right after
// its test fails (the test itself makes it, so the timing is fixed).
TEST(VirtualClock, AChangeRightAfterTheWaitersTestEndsItsSleepAtOnce)
{
    VirtualClock clock;
    bool result = false;
    clock.ScheduleAt(1, [&] {
        std::thread waiter([&] {
            int tests = 0;
            result = clock.AwaitUntil(1000, [&] {
                if (++tests == 1) {
                    clock.Notify();
                    return false;
                }
                return true;
            });
        });
        // Joining inside the event holds the driver, so the clock cannot move while the waiter
        // waits; only the Notify made in the predicate can end the wait without a poll timeout.
        waiter.join();
    });
    clock.RunFor(10);
    EXPECT_TRUE(result);
    EXPECT_EQ(clock.PollTimeouts(), 0u) << "the change was missed until the poll";
}

TEST(VirtualClock, UnitConversions)
{
    // At 125 µs a cycle, 126 µs rounds up to 2 cycles and 750 ms is 6000 cycles.
    EXPECT_EQ(sim::CyclesFromMicroseconds(125), 1u);
    EXPECT_EQ(sim::CyclesFromMicroseconds(126), 2u);
    EXPECT_EQ(sim::CyclesFromMilliseconds(750), 6000u);
    EXPECT_EQ(sim::CyclesFromMilliseconds(1000), sim::kCyclesPerSecond);
}
