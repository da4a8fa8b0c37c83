// Real threads in lock-step on the virtual clock.
#include "platform/win32/LockStep.h"
#include "platform/win32/Synchronization.h"
#include "platform/win32/UserProcess.h"
#include "tests/platform/win32/TestDriver.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace win32;
using win32test::TestMachine;

namespace {

class LockStepTest : public ::testing::Test {
protected:
    TestMachine mMachine;
    // Members initialise in declaration order, so this binds to a clock that already exists.
    LockStep mLockStep{mMachine.mClock};
    UserProcess mProcess{mMachine.mKernel};
    std::vector<std::string> mLog;
};

} // namespace

TEST_F(LockStepTest, ThreadsRunOneAtATimeAndSleepOnTheVirtualClock)
{
    for (const char* name : {"a", "b"}) {
        // Thread a sleeps 30 ms per step and b sleeps 20 ms, so their wake-ups interleave: b at 20
        // and 40, a at 30 and 60.
        const DWORD step = name[0] == 'a' ? 30 : 20;
        mLockStep.Start(name, [this, name, step] {
            UserThread inside(mProcess);
            for (int i = 0; i < 3; ++i) {
                mLog.push_back(std::string(name) + " " + std::to_string(mMachine.mClock.Now() / 8));
                Sleep(step);
            }
        });
    }
    // Settle runs each thread until it blocks, so both log once at time 0 and no virtual time
    // passes.
    mLockStep.Settle();
    EXPECT_EQ(mLog, (std::vector<std::string>{"a 0", "b 0"}));
    // Each thread logs three times, so a's last line is at 60 and b's at 40. The clock still
    // advances to the full 100 ms.
    mLockStep.RunFor(sim::CyclesFromMilliseconds(100));
    EXPECT_EQ(mLog, (std::vector<std::string>{"a 0", "b 0", "b 20", "a 30", "b 40", "a 60"}));
    EXPECT_EQ(mMachine.mClock.Now(), sim::CyclesFromMilliseconds(100));
}

TEST_F(LockStepTest, AWaitEndsWhenTheClockSignalsTheEventOrAtItsTimeOut)
{
    HANDLE event = mProcess.Run([] { return CreateEvent(nullptr, FALSE, FALSE, nullptr); });
    std::vector<DWORD> results;
    std::vector<uint64_t> times;
    const LockStep::ThreadId id = mLockStep.Start("waiter", [&] {
        UserThread inside(mProcess);
        for (int i = 0; i < 2; ++i) {
            // Each wait has a 75 ms time-out. The event ends the first wait at 40, and the second
            // wait starts at 40 and times out at 115.
            results.push_back(WaitForSingleObject(event, 75));
            times.push_back(mMachine.mClock.Now() / 8);
        }
    });
    // A clock callback sets the event inside the process, not a lock-step thread.
    mMachine.mClock.ScheduleAfter(sim::CyclesFromMilliseconds(40), [&] { mProcess.Run([&] { SetEvent(event); }); });
    mLockStep.RunFor(sim::CyclesFromMilliseconds(500));
    EXPECT_EQ(results, (std::vector<DWORD>{WAIT_OBJECT_0, WAIT_TIMEOUT}));
    // 115 is 40 plus the second wait's full 75 ms. The auto-reset event was cleared by the first
    // wait, so nothing ends the second early.
    EXPECT_EQ(times, (std::vector<uint64_t>{40, 115}));
    EXPECT_TRUE(mLockStep.Finished(id));
}

TEST_F(LockStepTest, EndingAWaitingThreadUnwindsIt)
{
    bool unwound = false;
    // Sleeps almost forever, so the thread is still blocked after Settle.
    const LockStep::ThreadId id = mLockStep.Start("forever", [&] {
        struct Guard {
            bool& flag;
            ~Guard() { flag = true; }
        } guard{unwound};
        UserThread inside(mProcess);
        Sleep(INFINITE - 1);
    });
    mLockStep.Settle();
    EXPECT_FALSE(mLockStep.Finished(id));
    // End unwinds the blocked thread's stack, which runs Guard's destructor and sets unwound.
    mLockStep.End(id);
    EXPECT_TRUE(unwound);
    EXPECT_TRUE(mLockStep.Finished(id));
}
