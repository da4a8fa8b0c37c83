/*
 * Tests registering a routine that the bus driver calls after each bus reset, and deregistering
 * it. Requests go through BusMachine::Send with an Irb that names the flags, OnReset and a
 * ResetsHeard record as context, so registrations are told apart by routine and context. OnReset
 * logs the level and current driver of each call. It can be held by its release flag, which lets a
 * test check from another thread that deregistering waits for a running routine.
 */
#include "tests/platform/ieee1394/BusMachine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace ieee1394;
using ieee1394test::BusMachine;

namespace {

// levels and drivers grow by one per call. The flags are atomic because the routine may run on a
// resetting thread while the test thread reads them.
struct ResetsHeard {
    std::vector<kernel::Irql> levels;
    std::vector<kernel::DriverObject*> drivers;
    std::atomic<bool> inRoutine{false};
    std::atomic<bool> release{true};
    std::atomic<bool> routineEnded{false};
};

void OnReset(void* context)
{
    auto* heard = static_cast<ResetsHeard*>(context);
    heard->levels.push_back(kernel::CurrentIrql());
    heard->drivers.push_back(kernel::CurrentDriver());
    // After marking itself as inside, the routine spins until release is set, then yields up to
    // 1000 more times, so it is still running for a while after release; a deregister that did not
    // wait would find routineEnded false.
    heard->inRoutine = true;
    while (!heard->release) {
        std::this_thread::yield();
    }
    for (int i = 0; i < 1000 && !heard->routineEnded; ++i) {
        std::this_thread::yield();
    }
    heard->routineEnded = true;
}

NTSTATUS Notify(BusMachine& m, uint32_t flags, void* context)
{
    Irb irb{};
    irb.FunctionNumber = IrbFunction::BusResetNotification;
    irb.u.BusResetNotification = {flags, OnReset, context};
    return m.Send(irb);
}

} // namespace

TEST(BusResetNotification, TheRoutineRunsAtDispatchAfterEachResetUntilDeregistered)
{
    BusMachine m;
    ResetsHeard heard;
    // Two resets give two calls at Dispatch, made in the name of the driver that registered. After
    // deregistering, a third reset adds none, and deregistering again is refused because nothing
    // matches.
    EXPECT_EQ(Notify(m, kRegisterNotification, &heard), kernel::STATUS_SUCCESS);
    m.bus.Reset();
    m.bus.Reset({2, 0});
    ASSERT_EQ(heard.levels.size(), 2u);
    EXPECT_EQ(heard.levels[0], kernel::Irql::Dispatch);
    EXPECT_EQ(heard.drivers[0], m.upperDriver);
    EXPECT_EQ(Notify(m, kDeregisterNotification, &heard), kernel::STATUS_SUCCESS);
    m.bus.Reset();
    EXPECT_EQ(heard.levels.size(), 2u);
    EXPECT_EQ(Notify(m, kDeregisterNotification, &heard), kernel::STATUS_INVALID_PARAMETER);
}

TEST(BusResetNotification, RegisteringTheSameRoutineAndContextAgainReplacesIt)
{
    BusMachine m;
    ResetsHeard first, second;
    // Registering first three times leaves one entry, so a reset calls it once; second differs by
    // context and gets its own entry, making 2.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(Notify(m, kRegisterNotification, &first), kernel::STATUS_SUCCESS);
    }
    EXPECT_EQ(Notify(m, kRegisterNotification, &second), kernel::STATUS_SUCCESS);
    m.bus.Reset();
    EXPECT_EQ(first.levels.size(), 1u);
    EXPECT_EQ(second.levels.size(), 1u);
    EXPECT_EQ(m.busDriver.ResetNotifications().Count(), 2u);
}

TEST(BusResetNotification, DeregisteringWaitsForTheRoutineRunningOnAnotherThread)
{
    BusMachine m;
    ResetsHeard heard;
    // release starts false, so the routine holds inside the resetter thread until the main thread
    // has seen inRoutine.
    heard.release = false;
    EXPECT_EQ(Notify(m, kRegisterNotification, &heard), kernel::STATUS_SUCCESS);
    std::thread resetter([&] { m.bus.Reset(); });
    while (!heard.inRoutine) {
        std::this_thread::yield();
    }
    heard.release = true;
    // Release comes just before the deregister, which must return only after the routine has
    // ended, so routineEnded is already true.
    EXPECT_EQ(Notify(m, kDeregisterNotification, &heard), kernel::STATUS_SUCCESS);
    EXPECT_TRUE(heard.routineEnded);
    resetter.join();
}

TEST(BusResetNotification, BadRequestsAreRefused)
{
    BusMachine m;
    ResetsHeard heard;
    // A flags value of 3, a null routine and an armed fault are each refused, and none leaves a
    // registration behind.
    EXPECT_EQ(Notify(m, 3, &heard), kernel::STATUS_INVALID_PARAMETER);
    Irb irb{};
    irb.FunctionNumber = IrbFunction::BusResetNotification;
    irb.u.BusResetNotification = {kRegisterNotification, nullptr, &heard};
    EXPECT_EQ(m.Send(irb), kernel::STATUS_INVALID_PARAMETER);
    m.busDriver.Faults().Arm(IrbFunction::BusResetNotification);
    EXPECT_EQ(Notify(m, kRegisterNotification, &heard), STATUS_BUS_REQUEST_FAILED);
    EXPECT_EQ(m.busDriver.ResetNotifications().Count(), 0u);
}
