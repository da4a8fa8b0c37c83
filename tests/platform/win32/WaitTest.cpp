// Events and waits of user mode on the virtual clock.
#include "platform/win32/DeviceIo.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Synchronization.h"
#include "platform/win32/UserProcess.h"
#include "tests/platform/win32/TestDriver.h"

#include <gtest/gtest.h>

#include <thread>

using namespace win32;
using win32test::TestMachine;

namespace {

class WaitTest : public ::testing::Test {
protected:
    // Current cycle of the machine's clock, for measuring how much virtual time a wait used.
    sim::Cycles Now() const { return mMachine.mClock.Now(); }

    TestMachine mMachine;
    UserProcess mProcess{mMachine.mKernel};
};

} // namespace

TEST_F(WaitTest, AWaitThatTimesOutConsumesExactlyItsVirtualTime)
{
    mProcess.Run([&] {
        // Manual-reset and never set, so every wait below has to run out.
        const HANDLE event = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        // A zero time-out must use no cycles at all, and each other length exactly its own cycles.
        for (const DWORD milliseconds : {0u, 1u, 75u, 750u}) {
            const sim::Cycles before = Now();
            EXPECT_EQ(WaitForSingleObject(event, milliseconds), WAIT_TIMEOUT);
            EXPECT_EQ(Now() - before, sim::CyclesFromMilliseconds(milliseconds)) << milliseconds << " ms";
        }
        const sim::Cycles before = Now();
        // Sleep uses the same virtual time as a timed-out wait.
        Sleep(200);
        EXPECT_EQ(Now() - before, sim::CyclesFromMilliseconds(200));
        CloseHandle(event);
    });
}

TEST_F(WaitTest, TheDriverSettingTheEventFromACompletionEndsTheWait)
{
    // Adds a unit device and returns the path to open it by.
    const std::u16string path = mMachine.AddDevice(win32test::kUnitClass, true);
    mProcess.Run([&] {
        const HANDLE device = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        const HANDLE event = CreateEvent(nullptr, FALSE, FALSE, nullptr);
        // The event handle goes to the driver as a 64-bit value; 80 is the delay in cycles after
        // which the driver sets the event.
        win32test::SignalRequest request{uint64_t(reinterpret_cast<uintptr_t>(event)), 80, 0};
        // Returns at once; the event is set later from the driver's completion.
        ASSERT_TRUE(DeviceIoControl(device, win32test::kSignalLater, &request, sizeof request, nullptr, 0, nullptr, nullptr));
        const sim::Cycles before = Now();
        EXPECT_EQ(WaitForSingleObject(event, 1000), WAIT_OBJECT_0);
        EXPECT_EQ(Now() - before, 80u) << "the wait ends when the completion runs, not at its time-out";
        EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT) << "an auto-reset event released its one wait";
        CloseHandle(event);
        CloseHandle(device);
    });
}

TEST_F(WaitTest, SetEventFromAnotherThreadWakesTheWaiter)
{
    // Runs once with a manual-reset and once with an auto-reset event.
    for (const BOOL manualReset : {TRUE, FALSE}) {
        mProcess.Run([&] {
            const HANDLE event = CreateEvent(nullptr, manualReset, FALSE, nullptr);
            DWORD result = WAIT_FAILED;
            // The waiter and setter threads each enter the process; which one runs first is not
            // fixed, and either order must end with the wait satisfied.
            std::thread waiter([&] { mProcess.Run([&] { result = WaitForSingleObject(event, INFINITE); }); });
            std::thread setter([&] { mProcess.Run([&] { SetEvent(event); }); });
            setter.join();
            waiter.join();
            EXPECT_EQ(result, WAIT_OBJECT_0);
            // After the wake, only a manual-reset event is still signalled.
            EXPECT_EQ(WaitForSingleObject(event, 0), manualReset ? WAIT_OBJECT_0 : WAIT_TIMEOUT)
                << "a manual-reset event stays signalled until reset";
            // Reset clears the signal in both cases, so the next zero wait times out.
            EXPECT_TRUE(ResetEvent(event));
            EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
            CloseHandle(event);
        });
    }
}

TEST_F(WaitTest, OnlyAnEventOfTheCallersProcessCanBeWaitedForOrSet)
{
    const std::u16string path = mMachine.AddDevice(win32test::kUnitClass, true);
    UserProcess other(mMachine.mKernel);
    // Handle values are per process: the other one's last event has a number this process never gave out.
    HANDLE foreign = nullptr;
    other.Run([&] {
        for (int i = 0; i < 5; ++i) {
            foreign = CreateEvent(nullptr, TRUE, TRUE, nullptr);
        }
    });
    mProcess.Run([&] {
        const HANDLE device = CreateFile(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        const HANDLE own = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        // A device handle, another process's handle, INVALID_HANDLE_VALUE and null are each
        // refused as an event for both wait and set.
        for (const HANDLE handle : {device, foreign, INVALID_HANDLE_VALUE, HANDLE(nullptr)}) {
            // Cleared first so the ERROR_INVALID_HANDLE checked below comes from this call.
            SetLastError(0);
            EXPECT_EQ(WaitForSingleObject(handle, 10), WAIT_FAILED);
            EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
            EXPECT_FALSE(SetEvent(handle));
            EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
        }
        // Named events are not supported, and the call fails with ERROR_NOT_SUPPORTED.
        EXPECT_EQ(CreateEvent(nullptr, TRUE, FALSE, u"Named"), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_NOT_SUPPORTED);
        CloseHandle(own);
        CloseHandle(device);
    });
}
