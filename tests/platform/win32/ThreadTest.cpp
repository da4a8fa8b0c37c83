// Threads a program creates, on the virtual clock in lock-step or racing it,
// and the other services a driver library asks of user mode: the millisecond
// clock, the system folder, the shell's recorded requests, library loading.
#include "platform/win32/DeviceIo.h"
#include "platform/win32/Library.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Shell.h"
#include "platform/win32/Synchronization.h"
#include "platform/win32/Threads.h"
#include "platform/win32/Time.h"
#include "platform/win32/UserProcess.h"
#include "tests/platform/win32/TestDriver.h"

#include <gtest/gtest.h>

#include <atomic>
#include <optional>

using namespace win32;
using win32test::TestMachine;

namespace {

// State shared between a test body and its Waiter thread: the event to wait on, counts of woken
// and timed-out waits, the stop flag the thread polls, and the process the thread found itself in.
struct Shared {
    HANDLE mEvent = nullptr;
    std::atomic<int> mWakes{0};
    std::atomic<int> mTimeOuts{0};
    std::atomic<bool> mStop{false};
    UserProcess* mProcess = nullptr;
    UserProcess* mSeenProcess = nullptr;
};

// Thread body that waits on the event in 75 ms slices until mStop is set, counting each wake and
// each time-out; its exit code 7 is what GetExitCodeThread is checked against.
DWORD Waiter(void* parameter)
{
    auto& shared = *static_cast<Shared*>(parameter);
    // Records the process seen from inside the new thread, so a test can check that the thread
    // runs in the process that created it.
    shared.mSeenProcess = CurrentUserProcess();
    // mStop is only read between waits, so a stop takes effect at the latest when the current 75
    // ms wait ends.
    while (!shared.mStop.load()) {
        if (WaitForSingleObject(shared.mEvent, 75) == WAIT_OBJECT_0) {
            ++shared.mWakes;
        } else {
            ++shared.mTimeOuts;
        }
    }
    return 7;
}

class ThreadTest : public ::testing::Test {
protected:
    // Ties the process to the lock step built on the machine's clock, so created threads take
    // their turns on that clock.
    void SetUp() override
    {
        // Every test here is about the turns themselves.
        mProcess.SetLockStep(&*mLockStep);
        mProcess.KeepLockStep();
    }
    // Destroys the lock step ahead of the process and the machine, which the optional allows.
    void TearDown() override { mLockStep.reset(); }

    TestMachine mMachine;
    UserProcess mProcess{mMachine.mKernel};
    // Declared after mMachine so the clock it is built on already exists.
    std::optional<LockStep> mLockStep{std::in_place, mMachine.mClock};
};

} // namespace

TEST_F(ThreadTest, ALockStepThreadWaitsOnTheClockAndRunsInItsProcess)
{
    Shared shared;
    mProcess.Run([&] {
        shared.mEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
        DWORD id = 0;
        // The thread gets &shared, which outlives it because the body waits for the thread before
        // Run returns.
        const HANDLE thread = CreateThread(nullptr, 0, Waiter, &shared, 0, &id);
        ASSERT_NE(thread, nullptr);
        EXPECT_NE(id, 0u);
        EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL));
        EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_TIME_CRITICAL);
        // The 75 ms wait is 600 cycles of the clock: three of them end here.
        mLockStep->RunFor(3 * 600 + 1);
        // The time-outs fall at cycles 600, 1200 and 1800; the extra cycle puts the third inside
        // the run.
        EXPECT_EQ(shared.mTimeOuts.load(), 3);
        // Set from the clock, between its events.
        mMachine.mClock.ScheduleAfter(10, [&] { SetEvent(shared.mEvent); });
        mLockStep->RunFor(20);
        EXPECT_EQ(shared.mWakes.load(), 1);
        shared.mStop = true;
        // The wait for the thread runs the clock until it ends.
        EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
        DWORD code = 0;
        EXPECT_TRUE(GetExitCodeThread(thread, &code));
        EXPECT_EQ(code, 7u);
        EXPECT_TRUE(CloseHandle(thread));
        EXPECT_TRUE(CloseHandle(shared.mEvent));
    });
    EXPECT_EQ(shared.mSeenProcess, &mProcess);
    // Both handles were closed inside Run, so no thread handle is left open afterwards.
    EXPECT_EQ(mProcess.Threads().OpenHandles(), 0u);
}

TEST_F(ThreadTest, AWaitForAThreadTimesOutOnVirtualTime)
{
    Shared shared;
    mProcess.Run([&] {
        shared.mEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
        const HANDLE thread = CreateThread(nullptr, 0, Waiter, &shared, 0, nullptr);
        const sim::Cycles before = mMachine.mClock.Now();
        // The thread never ends by itself here, so the wait runs out and must advance the clock by
        // exactly 100 ms of cycles.
        EXPECT_EQ(WaitForSingleObject(thread, 100), WAIT_TIMEOUT);
        EXPECT_EQ(mMachine.mClock.Now() - before, sim::CyclesFromMilliseconds(100));
        shared.mStop = true;
        EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
        CloseHandle(thread);
        CloseHandle(shared.mEvent);
    });
}

TEST_F(ThreadTest, ARefusedThreadFails)
{
    // With one creation refused, the single CreateThread below fails and no thread is counted as
    // created.
    mProcess.RefuseThreads(1);
    Shared shared;
    mProcess.Run([&] {
        EXPECT_EQ(CreateThread(nullptr, 0, Waiter, &shared, 0, nullptr), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_NOT_ENOUGH_MEMORY);
    });
    EXPECT_EQ(mProcess.Threads().Created(), 0u);
}

TEST(FreeThread, AFreeRunningThreadRacesTheClock)
{
    TestMachine machine;
    UserProcess process(machine.mKernel);
    Shared shared;
    // No lock step here: the thread runs freely, so whether it sees the SetEvent before mStop is
    // not fixed and only the thread ending is checked.
    process.Run([&] {
        shared.mEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
        const HANDLE thread = CreateThread(nullptr, 0, Waiter, &shared, 0, nullptr);
        SetEvent(shared.mEvent);
        shared.mStop = true;
        EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
        CloseHandle(thread);
        CloseHandle(shared.mEvent);
    });
}

TEST(FreeThread, AProcessThatEndsEndsItsRunningThreadAtItsNextCall)
{
    TestMachine machine;
    UserProcess process(machine.mKernel);
    Shared shared;
    process.Run([&] {
        shared.mEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
        CreateThread(nullptr, 0, Waiter, &shared, 0, nullptr);
    });
    // Never told to stop, and inside a wait or between two.
    process.Exit();
    EXPECT_EQ(process.Threads().Running(), 0u);
    // The flag is still false, so the thread ended through Exit and not through its own loop.
    EXPECT_FALSE(shared.mStop.load());
}

DWORD RaiseOwnPriority(void*)
{
    // Called from inside the new thread through its pseudo-handle, as the thread starts.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    return 0;
}

TEST(FreeThread, AThreadRaisingItsPriorityAsItStartsHasItAskedOfTheOs)
{
    TestMachine machine;
    UserProcess process(machine.mKernel);
    // Lets priorities set by the program be passed on to the OS, not only recorded.
    process.ApplyOsPriorities(true);
    process.Run([&] {
        const HANDLE thread = CreateThread(nullptr, 0, RaiseOwnPriority, nullptr, 0, nullptr);
        ASSERT_NE(thread, nullptr);
        EXPECT_EQ(WaitForSingleObject(thread, INFINITE), WAIT_OBJECT_0);
        CloseHandle(thread);
    });
    // Granted or refused, but asked: the thread found itself started.
    EXPECT_NE(process.LastOsPriority(), OsPriority::Recorded);
}

TEST(UserServices, TheMillisecondClockIsVirtualTimeAndWraps)
{
    TestMachine machine;
    UserProcess process(machine.mKernel);
    process.Run([&] {
        const DWORD start = timeGetTime();
        // At 8 cycles a millisecond, 2000 cycles read as 250 ms.
        machine.mClock.RunFor(8 * 250);
        EXPECT_EQ(timeGetTime() - start, 250u);
        // The millisecond count is the cycle count divided by 8, cut to 32 bits, so it wraps with
        // the DWORD.
        EXPECT_EQ(DWORD(machine.mClock.Now() / 8), timeGetTime());
    });
}

TEST(UserServices, TheShellRecordsWhatItIsAskedAndStartsNothing)
{
    TestMachine machine;
    UserProcess process(machine.mKernel);
    process.Run([&] {
        char folder[64];
        // The length returned leaves out the terminating NUL.
        EXPECT_EQ(GetSystemDirectoryA(folder, sizeof folder), 19u);
        EXPECT_STREQ(folder, "C:\\Windows\\System32");
        // With a 5-byte buffer the call returns the size needed, 19 characters plus the NUL.
        EXPECT_EQ(GetSystemDirectoryA(folder, 5), 20u);
        // A return value above 32 is how ShellExecute reports success; the request is only
        // recorded.
        EXPECT_GT(reinterpret_cast<intptr_t>(ShellExecuteA(nullptr, "open", "x.exe", "-a", nullptr, SW_SHOWNORMAL)), 32);
    });
    ASSERT_EQ(process.ShellRequests().size(), 1u);
    EXPECT_EQ(process.ShellRequests()[0].mFile, "x.exe");
    EXPECT_EQ(process.ShellRequests()[0].mParameters, "-a");
}

TEST(UserServices, ALibraryThatIsMissingOrLacksAnExportIsRefused)
{
    TestMachine machine;
    UserProcess process(machine.mKernel);
    process.Run([&] {
        // A path that does not exist fails with ERROR_FILE_NOT_FOUND.
        EXPECT_EQ(LoadLibraryA("/nonexistent/library.so"), nullptr);
        EXPECT_EQ(GetLastError(), ERROR_FILE_NOT_FOUND);
        // The library under test loads itself by its own path, which must succeed before an
        // unknown export is looked up.
        HMODULE self = LoadLibraryA(VEXA_WIN32_LIBRARY);
        ASSERT_NE(self, nullptr);
        EXPECT_EQ(GetProcAddress(self, "NoSuchExport"), nullptr);
        EXPECT_TRUE(FreeLibrary(self));
    });
}
