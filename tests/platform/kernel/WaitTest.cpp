/*
 * Tests waits, events, mutexes, spin locks, stalls and time queries against a virtual clock. A
 * timed wait or delay moves the clock forward and runs whatever is due; in these numbers one
 * millisecond is 8 cycles. Some tests use real threads to check that waits block and release
 * across threads. The verifier capture checks which calls are reported at dispatch level.
 */
#include "platform/kernel/Dispatcher.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Mutex.h"
#include "platform/kernel/SpinLock.h"
#include "platform/kernel/Timing.h"
#include "tests/platform/kernel/VerifierCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace kernel;

namespace {

class WaitTest : public ::testing::Test {
protected:
    sim::VirtualClock mClock;
    Kernel mKernel{mClock};
};

// Turns milliseconds into a relative time-out: a negative count of 100 ns units, e.g. 20 ms is
// -200,000.
constexpr int64_t Milliseconds(int64_t ms) { return -ms * 10'000; }

} // namespace

TEST_F(WaitTest, TimedWaitConsumesVirtualTime)
{
    struct Case {
        int64_t timeout;
        sim::Cycles elapsed;
    };
    // 750 ms is 6000 cycles; a part of a cycle rounds up.
    const Case cases[] = {{Milliseconds(750), 6000}, {Milliseconds(20), 160}, {-1, 1}, {0, 0}};
    for (const Case& c : cases) {
        Event event(mKernel, NotificationEvent, false);
        const sim::Cycles start = mClock.Now();
        EXPECT_EQ(KeWaitForSingleObject(&event, &c.timeout), STATUS_TIMEOUT);
        EXPECT_EQ(mClock.Now() - start, c.elapsed);
    }
}

TEST_F(WaitTest, WaitEndsWhenAnEventDueOnTheClockSetsIt)
{
    Event event(mKernel, NotificationEvent, false);
    // The set is due at cycle 100, so the wait ends there, well before the 6000 cycles of its
    // time-out.
    mClock.ScheduleAfter(100, [&] { KeSetEvent(&event, 0, false); });
    const int64_t timeout = Milliseconds(750);
    EXPECT_EQ(KeWaitForSingleObject(&event, &timeout), STATUS_SUCCESS);
    EXPECT_EQ(mClock.Now(), 100u);
}

// Nothing is due on the clock, so only a signal ends the wait; one that
// arrives right after the wait's test fails ends the sleep at once.
TEST_F(WaitTest, ASignalRightAfterTheWaitsTestEndsItsSleepAtOnce)
{
    kernel::Dispatcher dispatcher(mClock);
    int tests = 0;
    // The first test fails but sends a signal right away; the second test succeeds.
    const auto take = [&] {
        if (++tests == 1) {
            dispatcher.Signal();
            return false;
        }
        return true;
    };
    // No time-out and nothing due on the clock, so only the signal can end this wait.
    EXPECT_TRUE(dispatcher.Wait(take, [] { return false; }, std::nullopt));
    // Zero polls shows the early signal woke the sleep at once.
    EXPECT_EQ(dispatcher.PollTimeouts(), 0u) << "the signal was missed until the poll";
}

TEST_F(WaitTest, WaitEndsWhenAnotherThreadSetsTheEvent)
{
    Event event(mKernel, SynchronizationEvent, false);
    std::thread setter([&] { KeSetEvent(&event, 0, false); });
    EXPECT_EQ(KeWaitForSingleObject(&event, nullptr), STATUS_SUCCESS);
    setter.join();
    // A synchronization event resets itself when it releases a waiter, so its state is 0 again.
    EXPECT_EQ(KeReadStateEvent(&event), 0);
}

TEST_F(WaitTest, EventKinds)
{
    // A zero time-out only tests the object's state.
    const int64_t now = 0;
    Event notification(mKernel, NotificationEvent, true);
    EXPECT_EQ(KeWaitForSingleObject(&notification, &now), STATUS_SUCCESS);
    EXPECT_EQ(KeWaitForSingleObject(&notification, &now), STATUS_SUCCESS) << "stays signalled";
    Event synchronization(mKernel, SynchronizationEvent, true);
    EXPECT_EQ(KeWaitForSingleObject(&synchronization, &now), STATUS_SUCCESS);
    EXPECT_EQ(KeWaitForSingleObject(&synchronization, &now), STATUS_TIMEOUT) << "released one waiter";
    // KeSetEvent returns the previous state, 0, because the wait above reset the event;
    // KeResetEvent then returns 1.
    EXPECT_EQ(KeSetEvent(&synchronization, 0, false), 0);
    EXPECT_EQ(KeResetEvent(&synchronization), 1);
}

TEST_F(WaitTest, WaitAtDispatchIsReportedButTestingIsNot)
{
    kerneltest::VerifierCapture verifier;
    Event event(mKernel, NotificationEvent, true);
    IrqlScope dispatch(Irql::Dispatch);
    const int64_t now = 0;
    // A zero time-out wait at dispatch is only a test, so it is not reported.
    KeWaitForSingleObject(&event, &now);
    EXPECT_TRUE(verifier.mMessages.empty());
    // A wait with no time-out can block, and that is reported at dispatch.
    KeWaitForSingleObject(&event, nullptr);
    EXPECT_TRUE(verifier.Saw("KeWaitForSingleObject called at DISPATCH_LEVEL"));
}

TEST_F(WaitTest, MutexIsRecursiveForItsOwnerAndExclusiveForOthers)
{
    kerneltest::VerifierCapture verifier;
    Mutex mutex(mKernel, 1);
    KeWaitForSingleObject(&mutex, nullptr);
    // Taking the mutex twice still counts as one mutex held, with two acquisitions to undo.
    KeWaitForSingleObject(&mutex, nullptr);
    EXPECT_EQ(MutexesHeldByCaller(), 1u);

    std::atomic<bool> otherTried{false};
    std::atomic<bool> otherHasIt{false};
    std::thread other([&] {
        const int64_t now = 0;
        // The other thread cannot get the mutex without waiting, so its zero time-out ends in
        // TIMEOUT.
        EXPECT_EQ(KeWaitForSingleObject(&mutex, &now), STATUS_TIMEOUT);
        // This release by a thread that does not own the mutex is reported and leaves it held.
        KeReleaseMutex(&mutex, false);
        otherTried = true;
        KeWaitForSingleObject(&mutex, nullptr);
        otherHasIt = true;
        KeReleaseMutex(&mutex, false);
    });
    // The main thread's first release must come after the other thread's failed try.
    while (!otherTried) {
        std::this_thread::yield();
    }
    KeReleaseMutex(&mutex, false);
    // One release remains, so the other thread cannot have it yet.
    EXPECT_FALSE(otherHasIt) << "still held once";
    KeReleaseMutex(&mutex, false);
    other.join();
    EXPECT_TRUE(otherHasIt);
    EXPECT_TRUE(verifier.Saw("KeReleaseMutex of a mutex the caller does not own"));
    EXPECT_EQ(MutexesHeldByCaller(), 0u);
}

TEST_F(WaitTest, SpinLockRaisesToDispatchUntilReleased)
{
    kerneltest::VerifierCapture verifier;
    SpinLock lock;
    Irql old;
    // Acquiring the lock raises this thread to dispatch and saves the old level in old.
    KeAcquireSpinLock(&lock, &old);
    EXPECT_EQ(CurrentIrql(), Irql::Dispatch);
    Mutex mutex(mKernel, 1);
    // Waiting at dispatch is reported; the mutex is free, so the wait still takes it.
    KeWaitForSingleObject(&mutex, nullptr);
    EXPECT_TRUE(verifier.Saw("called at DISPATCH_LEVEL"));
    KeAcquireSpinLock(&lock, &old);
    EXPECT_TRUE(verifier.Saw("spin lock acquired again"));
    // Passing Passive as the level to restore brings the thread back to passive.
    KeReleaseSpinLock(&lock, Irql::Passive);
    EXPECT_EQ(CurrentIrql(), Irql::Passive);
    KeReleaseMutex(&mutex, false);
}

TEST_F(WaitTest, DelayAndStallAdvanceTheClockAndRunWhatIsDue)
{
    int ran = 0;
    mClock.ScheduleAfter(39, [&] { ++ran; });
    mClock.ScheduleAfter(41, [&] { ++ran; });
    // 5000 microseconds is 40 cycles, so the event due at 39 runs and the one at 41 does not.
    KeStallExecutionProcessor(mKernel, 5000);
    EXPECT_EQ(mClock.Now(), 40u);
    EXPECT_EQ(ran, 1);
    const int64_t interval = Milliseconds(20);
    // 20 ms adds 160 cycles, from 40 to 200, which passes 41 and runs the second event.
    EXPECT_EQ(KeDelayExecutionThread(mKernel, &interval), STATUS_SUCCESS);
    EXPECT_EQ(mClock.Now(), 200u);
    EXPECT_EQ(ran, 2);
}

TEST_F(WaitTest, StallAtDispatchRunsDueEventsToo)
{
    kerneltest::VerifierCapture verifier;
    bool ran = false;
    mClock.ScheduleAfter(10, [&] { ran = true; });
    IrqlScope dispatch(Irql::Dispatch);
    // Stalling is allowed at dispatch and runs due events without a report.
    KeStallExecutionProcessor(mKernel, 5000);
    EXPECT_TRUE(ran);
    EXPECT_TRUE(verifier.mMessages.empty());
}

TEST_F(WaitTest, PerformanceCounterAndSystemTimeFollowTheClock)
{
    int64_t frequency = 0;
    const int64_t before = KeQueryPerformanceCounter(mKernel, &frequency);
    const int64_t systemBefore = KeQuerySystemTime(mKernel);
    // 8000 cycles is one second, so the counter rises by its frequency and system time by
    // 10,000,000 units of 100 ns.
    mClock.RunFor(8000);
    EXPECT_EQ(frequency, 10'000'000);
    EXPECT_EQ(KeQueryPerformanceCounter(mKernel, nullptr) - before, frequency);
    EXPECT_EQ(KeQuerySystemTime(mKernel) - systemBefore, 10'000'000);
    // An absolute time-out: one second after now.
    Event event(mKernel, NotificationEvent, false);
    // A positive time-out is an absolute system time, here one second from now.
    const int64_t at = KeQuerySystemTime(mKernel) + 10'000'000;
    EXPECT_EQ(KeWaitForSingleObject(&event, &at), STATUS_TIMEOUT);
    // The wait ran the full second: 8000 cycles from the run above plus 8000 from the wait.
    EXPECT_EQ(mClock.Now(), 16000u);
}
