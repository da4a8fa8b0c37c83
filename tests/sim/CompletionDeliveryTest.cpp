/*
 * Checks each delivery mode of CompletionDelivery: Inline runs the closure during Deliver,
 * Scheduled runs it on the virtual clock after the set latency, Queued holds closures until the
 * test drains them in order, Worker and WorkerWhenDue run them on another thread, and Never drops
 * them while counting.
 */
#include "sim/CompletionDelivery.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using sim::CompletionDelivery;
using sim::DeliveryMode;
using sim::VirtualClock;

TEST(CompletionDelivery, InlineRunsInsideTheCall)
{
    VirtualClock clock;
    CompletionDelivery delivery(clock);
    bool ran = false;
    delivery.Deliver([&] { ran = true; });
    EXPECT_TRUE(ran);
}

TEST(CompletionDelivery, ScheduledRunsAfterItsLatency)
{
    VirtualClock clock;
    CompletionDelivery delivery(clock);
    delivery.SetMode(DeliveryMode::Scheduled);
    delivery.SetLatency(3);
    bool ran = false;
    delivery.Deliver([&] { ran = true; });
    // Latency 3 from cycle 0 puts the run at cycle 3, so after 2 cycles it has not run and the
    // third cycle runs it.
    clock.RunFor(2);
    EXPECT_FALSE(ran);
    clock.RunFor(1);
    EXPECT_TRUE(ran);
}

TEST(CompletionDelivery, QueuedWaitsForTheTestToDrainInOrder)
{
    VirtualClock clock;
    CompletionDelivery delivery(clock);
    delivery.SetMode(DeliveryMode::Queued);
    std::string order;
    delivery.Deliver([&] { order += 'a'; });
    delivery.Deliver([&] { order += 'b'; });
    EXPECT_EQ(delivery.QueuedCount(), 2u);
    EXPECT_TRUE(delivery.DrainOne());
    EXPECT_EQ(order, "a");
    // DrainAll returns how many closures it ran, here the one left after DrainOne.
    EXPECT_EQ(delivery.DrainAll(), 1u);
    EXPECT_EQ(order, "ab");
    EXPECT_FALSE(delivery.DrainOne());
}

TEST(CompletionDelivery, WorkerRunsOnAnotherThread)
{
    VirtualClock clock;
    CompletionDelivery delivery(clock);
    delivery.SetMode(DeliveryMode::Worker);
    std::atomic<int> count{0};
    std::thread::id where;
    for (int i = 0; i < 100; ++i) {
        delivery.Deliver([&] {
            where = std::this_thread::get_id();
            ++count;
        });
    }
    // Blocks until the worker has run every delivered closure, so the count below is final.
    delivery.WaitWorkerIdle();
    EXPECT_EQ(count, 100);
    EXPECT_NE(where, std::this_thread::get_id());
}

// The worker's completion schedules the next step while the driver, with
// nothing else due, moves time towards the end of its drive.
TEST(CompletionDelivery, WhatTheWorkerSchedulesRunsInTheSameDriveAtItsTime)
{
    VirtualClock clock;
    CompletionDelivery delivery(clock);
    delivery.SetMode(DeliveryMode::WorkerWhenDue);
    delivery.SetLatency(1);
    std::atomic<sim::Cycles> ranAt{0};
    delivery.Deliver([&] { clock.ScheduleAfter(1, [&] { ranAt = clock.Now(); }); });
    clock.RunFor(100);
    // Delivered at cycle 1 after latency 1, the closure schedules one cycle later, so it runs at
    // cycle 2 within the same RunFor.
    EXPECT_EQ(ranAt, 2u);
    EXPECT_EQ(clock.Now(), 100u);
}

TEST(CompletionDelivery, NeverDropsAndCounts)
{
    VirtualClock clock;
    CompletionDelivery delivery(clock);
    delivery.SetMode(DeliveryMode::Never);
    bool ran = false;
    delivery.Deliver([&] { ran = true; });
    EXPECT_FALSE(ran);
    EXPECT_EQ(delivery.DroppedCount(), 1u);
}
