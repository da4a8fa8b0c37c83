// The buffer-switch thread in lock-step with the clock: one callback per
// period with the unit's index, the sample position, the repeat text, the
// reset poll, a stop and the host's last release from inside a callback, a
// second object beside the streaming one, and callback records with a
// pointer missing.
#include "tests/asio/support/DriverFixture.h"

#include "platform/win32/Time.h"
#include "protocol/DeviceCommands.h"

using namespace asio;
using namespace asiotest;

namespace {

// Well inside the thread's 75 ms (600-cycle) wait.
constexpr sim::Cycles kPeriod = 40;

// Adds two steps to the driver fixture: one creates buffers and starts streaming, the other
// schedules clock periods and runs the lock-step clock until the host has recorded that many more
// buffer switches.
class SwitchThread : public DriverFixture {
protected:
    // Uses the given input channels plus output channel 0, and creates `frames`-frame buffers with
    // the given callback record, so the tests on missing pointers can pass their own record.
    void Begin(std::vector<int32_t> inputs = {0}, int32_t frames = 256, ASIOCallbacks* callbacks = &gCallbacks)
    {
        mInfos = Channels(inputs, {0});
        ASSERT_EQ(CreateBuffers(mInfos, frames, callbacks), ASE_OK);
        ASSERT_EQ(In([&] { return mDriver->start(); }), ASE_OK);
    }

    // The target counts from the switches already recorded, so a second call waits for `count` new
    // callbacks rather than a total. firstHalf is the half index of the first period, and the
    // halves alternate from there: RunPeriods(4, 1) yields 1, 0, 1, 0. It returns false if the
    // default ten-second limit runs out first.
    bool RunPeriods(uint32_t count, uint8_t firstHalf = 0)
    {
        const size_t target = mHost.mSwitches.size() + count;
        mMachine.SchedulePeriods(mUnit, count, kPeriod, firstHalf);
        return RunUntil([&] { return mHost.mSwitches.size() >= target; });
    }

    // The channel list handed to createBuffers, held by the fixture so it stays alive for the
    // whole test.
    std::vector<ASIOBufferInfo> mInfos;
};

TEST_F(SwitchThread, EachPeriodCallsTheHostWithTheUnitsIndex)
{
    // RecordMessage now answers kAsioSupportsTimeInfo with 0, so every period reaches the plain
    // switch callback and mTimeInfo stays false.
    mHost.mTimeInfoAnswer = 0;
    Begin();
    ASSERT_TRUE(RunPeriods(4, 1));
    ASSERT_EQ(mHost.mSwitches.size(), 4u);
    const int32_t expected[] = {1, 0, 1, 0};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(mHost.mSwitches[i].mIndex, expected[i]);
        EXPECT_FALSE(mHost.mSwitches[i].mTimeInfo);
    }
    In([&] { EXPECT_EQ(mDriver->stop(), ASE_OK); });
}

TEST_F(SwitchThread, TheSamplePositionLatchedBeforeTheThirdCallback)
{
    Begin();
    ASSERT_TRUE(RunPeriods(3));
    In([&] {
        ASIOSamples position{};
        ASIOTimeStamp stamp{};
        EXPECT_EQ(mDriver->getSamplePosition(&position, &stamp), ASE_OK);
        EXPECT_EQ(position.hi, 0u);
        // 512 = 2 × 256. The third period starts after two whole periods of the default 256
        // frames, because the first callback reports position 0.
        EXPECT_EQ(position.lo, 512u);
        // The time of the third period's wake, in nanoseconds.
        const uint64_t nanoseconds = Value64(stamp.hi, stamp.lo);
        EXPECT_GT(nanoseconds, 0u);
        // A whole number of milliseconds scaled to nanoseconds, the same scaling the start test
        // checks against timeGetTime() × 1000000.
        EXPECT_EQ(nanoseconds % 1000000u, 0u);
        mDriver->stop();
    });
}

// Right after start and before any period, getSamplePosition answers position 0 and the start's
// millisecond time in nanoseconds. The loop does this twice, so the second run must not show the
// first run's latched values.
TEST_F(SwitchThread, BeforeTheFirstWakeEachRunAnswersItsOwnStart)
{
    mInfos = Channels({0}, {0});
    ASSERT_EQ(CreateBuffers(mInfos), ASE_OK);
    for (const char* run : {"first", "second"}) {
        SCOPED_TRACE(run);
        // Lets 7 ms of clock pass before each start, so the expected stamp is not the clock's
        // starting time.
        RunUntil([] { return false; }, sim::CyclesFromMilliseconds(7));
        In([&] {
            // Read just before start in the same turn; the stamp must equal this reading × 1000000
            // exactly.
            const uint32_t startTime = win32::timeGetTime();
            ASSERT_EQ(mDriver->start(), ASE_OK);
            ASIOSamples position{};
            ASIOTimeStamp stamp{};
            EXPECT_EQ(mDriver->getSamplePosition(&position, &stamp), ASE_OK);
            EXPECT_EQ(Value64(position.hi, position.lo), 0u);
            EXPECT_EQ(Value64(stamp.hi, stamp.lo), uint64_t(startTime) * 1000000u);
        });
        ASSERT_TRUE(RunPeriods(3));
        In([&] { mDriver->stop(); });
    }
}

TEST_F(SwitchThread, ThePositionCountsPastThirtyTwoBits)
{
    // Any buffer size is accepted; one of 2^30 frames passes 2^32 in five periods.
    Begin({0}, 1 << 30);
    ASSERT_TRUE(RunPeriods(5));
    In([&] {
        ASIOSamples position{};
        ASIOTimeStamp stamp{};
        mDriver->getSamplePosition(&position, &stamp);
        // 4 << 30 is 2^32: four whole periods of 2^30 frames come before the fifth callback, so hi
        // is 1 and lo is 0.
        EXPECT_EQ(Value64(position.hi, position.lo), uint64_t(4) << 30);
        mDriver->stop();
    });
    // The last callback's own time info carries the same 2^32, split across hi and lo in the same
    // way.
    const Seen& last = mHost.mSwitches.back();
    EXPECT_EQ(Value64(last.mTime.timeInfo.samplePosition.hi, last.mTime.timeInfo.samplePosition.lo), uint64_t(4) << 30);
}

TEST_F(SwitchThread, TimeInfoCarriesPositionTimeAndRate)
{
    // The host reads the rate before streaming, and the time info then reports the scripted 96000.
    Script().mClock = {1, 96000, 0};
    In([&] {
        double rate = 0;
        mDriver->getSampleRate(&rate);
    });
    Begin();
    ASSERT_TRUE(RunPeriods(2));
    In([&] { mDriver->stop(); });
    ASSERT_EQ(mHost.mSwitches.size(), 2u);
    const AsioTimeInfo& first = mHost.mSwitches[0].mTime.timeInfo;
    EXPECT_TRUE(mHost.mSwitches[0].mTimeInfo);
    // Exactly these three flags, with no others set.
    EXPECT_EQ(first.flags, kSystemTimeValid | kSamplePositionValid | kSampleRateValid);
    EXPECT_EQ(first.sampleRate, 96000.0);
    EXPECT_EQ(Value64(first.samplePosition.hi, first.samplePosition.lo), 0u);
    const AsioTimeInfo& second = mHost.mSwitches[1].mTime.timeInfo;
    // One period of the default 256 frames after the first callback's 0, and the system time must
    // strictly grow.
    EXPECT_EQ(Value64(second.samplePosition.hi, second.samplePosition.lo), 256u);
    EXPECT_GT(Value64(second.systemTime.hi, second.systemTime.lo), Value64(first.systemTime.hi, first.systemTime.lo));
    EXPECT_EQ(mHost.mSwitches[1].mTime.timeCode.flags, 0u);
    EXPECT_EQ(mHost.mSwitches[1].mTime.timeCode.speed, 1.0);
}

TEST_F(SwitchThread, TheSameIndexTwiceIsARepeat)
{
    Begin();
    // Two periods with the same half index 1, one and two periods from now. Both still reach the
    // host, the thread logs "repeat! ", and gLastHalfIndex keeps 1.
    mMachine.SchedulePeriod(mUnit, mMachine.mClock.Now() + kPeriod, 1);
    mMachine.SchedulePeriod(mUnit, mMachine.mClock.Now() + 2 * kPeriod, 1);
    ASSERT_TRUE(RunUntil([&] { return mHost.mSwitches.size() == 2; }));
    In([&] { mDriver->stop(); });
    EXPECT_EQ(mHost.mSwitches[0].mIndex, 1);
    EXPECT_EQ(mHost.mSwitches[1].mIndex, 1);
    EXPECT_NE(DebugText().find("repeat! "), std::string::npos);
    EXPECT_EQ(tarroasio::gLastHalfIndex.load(), 1);
}

TEST_F(SwitchThread, FiftyTurnsWithoutPeriodsStillPollTheResetRequest)
{
    Begin();
    Script().mClock.mResetRequest = 1;
    // Clears the commands sent so far, so the check below sees only the poll's single
    // CmdAsioGetClockStatus.
    TakeAsioCommands();
    // 50 waits of 75 ms time out.
    ASSERT_TRUE(RunUntil([&] { return !mHost.mMessages.empty() && mHost.mMessages.back() == kAsioResetRequest; },
                         sim::CyclesFromMilliseconds(50 * 75 + 10)));
    EXPECT_TRUE(mHost.mSwitches.empty());
    EXPECT_EQ(TakeAsioCommands(), std::vector<uint32_t>{protocol::CmdAsioGetClockStatus});
    // Reported once: the poll cleared it.
    RunUntil([] { return false; }, sim::CyclesFromMilliseconds(50 * 75 + 10));
    EXPECT_EQ(std::count(mHost.mMessages.begin(), mHost.mMessages.end(), kAsioResetRequest), 1);
    In([&] { mDriver->stop(); });
}

// A host getSampleRate while the request is set takes it, so the thread's later poll finds
// nothing: no reset message in the same span.
TEST_F(SwitchThread, AHostsOwnClockReadConsumesTheResetRequest)
{
    Begin();
    Script().mClock.mResetRequest = 1;
    In([&] {
        double rate = 0;
        mDriver->getSampleRate(&rate);
    });
    RunUntil([] { return false; }, sim::CyclesFromMilliseconds(50 * 75 + 10));
    EXPECT_EQ(std::count(mHost.mMessages.begin(), mHost.mMessages.end(), kAsioResetRequest), 0);
    In([&] { mDriver->stop(); });
}

TEST_F(SwitchThread, StopFromACallbackEndsTheRunWithoutWaitingForItself)
{
    Begin();
    // Starts as ASE_NotPresent, so a callback that never reaches the branch fails both checks.
    ASIOError answer = ASE_NotPresent;
    ASIOError restart = ASE_NotPresent;
    mHost.mOnSwitch = [&](int32_t) {
        if (mHost.mSwitches.size() == 2) {
            // Called from the switch thread itself on the second callback; stop answers ASE_OK,
            // and the start right after it answers ASE_InvalidMode.
            answer = mDriver->stop();
            restart = mDriver->start();
        }
    };
    ASSERT_TRUE(RunPeriods(2));
    EXPECT_EQ(answer, ASE_OK);
    EXPECT_EQ(restart, ASE_InvalidMode);
    // No callback after the stop.
    mMachine.SchedulePeriods(mUnit, 3, kPeriod);
    RunUntil([] { return false; }, 5 * kPeriod);
    EXPECT_EQ(mHost.mSwitches.size(), 2u);
    EXPECT_EQ(mProcess.Threads().Running(), 0u);
    // Another thread's start waits for the ended thread and runs again.
    mHost.mOnSwitch = nullptr;
    // A start from the process thread waits for the ended thread, and streaming resumes; after the
    // stop, no thread handle is left open.
    ASSERT_EQ(In([&] { return mDriver->start(); }), ASE_OK);
    ASSERT_TRUE(RunPeriods(1));
    In([&] { mDriver->stop(); });
    EXPECT_EQ(mProcess.Threads().OpenHandles(), 0u);
}

TEST_F(SwitchThread, NoCallbackAfterStopReturns)
{
    Begin();
    ASSERT_TRUE(RunPeriods(2));
    In([&] { EXPECT_EQ(mDriver->stop(), ASE_OK); });
    // The exit message is already in the debug output when stop returns, and periods scheduled
    // later reach no callback.
    EXPECT_NE(DebugText().find("Exiting myThread"), std::string::npos);
    mMachine.SchedulePeriods(mUnit, 3, kPeriod);
    RunUntil([] { return false; }, 5 * kPeriod);
    EXPECT_EQ(mHost.mSwitches.size(), 2u);
}

// The callback in which the host drops its last reference.
enum class ReleasedIn { TheThirdSwitch, TheResetRequest };

class LastRelease : public SwitchThread, public ::testing::WithParamInterface<ReleasedIn> {};

// The host drops the driver's last reference inside the third switch or inside the reset-request
// message. Nothing runs after that: no callback, thread or handle remains, and stop, dispose
// buffers and close are each sent exactly once.
TEST_P(LastRelease, InsideACallbackEndsTheRunThere)
{
    Begin();
    TakeAsioCommands();
    tarroasio::TarroAsio* driver = mDriver;
    bool released = false;
    // Removing the object from mObjects and clearing mDriver keeps the fixture's teardown from
    // releasing it a second time; `released` is what RunUntil waits for.
    const auto release = [&] {
        std::erase(mObjects, driver);
        mDriver = nullptr;
        released = true;
        driver->Release();
    };
    if (GetParam() == ReleasedIn::TheThirdSwitch) {
        mHost.mOnSwitch = [&](int32_t) {
            if (mHost.mSwitches.size() == 3) {
                release();
            }
        };
        mMachine.SchedulePeriods(mUnit, 3, kPeriod);
    } else {
        // Polled after 50 turns without periods.
        Script().mClock.mResetRequest = 1;
        mHost.mOnMessage = [&](int32_t selector) {
            if (selector == kAsioResetRequest) {
                release();
            }
        };
    }
    // The limit covers the reset path's 50 waits of 75 ms; the switch path ends after three
    // periods.
    ASSERT_TRUE(RunUntil([&] { return released; }, sim::CyclesFromMilliseconds(50 * 75 + 10)));
    const size_t callbacks = mHost.mSwitches.size();
    mMachine.SchedulePeriods(mUnit, 3, kPeriod);
    RunUntil([] { return false; }, 5 * kPeriod);
    EXPECT_EQ(mHost.mSwitches.size(), callbacks);
    EXPECT_EQ(mProcess.Threads().Running(), 0u);
    EXPECT_EQ(mProcess.Threads().OpenHandles(), 0u);
    // The run's event and the unit's handles.
    EXPECT_EQ(mProcess.KernelProcess()->HandleCount(), 0u);
    const std::vector<uint32_t> sent = TakeAsioCommands();
    for (uint32_t command : {protocol::CmdAsioStop, protocol::CmdAsioDisposeBuffers, protocol::CmdAsioClose}) {
        EXPECT_EQ(std::count(sent.begin(), sent.end(), command), 1) << command;
    }
}

// Gives each instance a readable name instead of an index.
INSTANTIATE_TEST_SUITE_P(Callbacks, LastRelease, ::testing::Values(ReleasedIn::TheThirdSwitch, ReleasedIn::TheResetRequest),
                         [](const ::testing::TestParamInfo<ReleasedIn>& info) {
                             return info.param == ReleasedIn::TheThirdSwitch ? "TheThirdSwitch" : "TheResetRequest";
                         });

// Whether the second object exists before the first one's start.
class SecondObject : public SwitchThread, public ::testing::WithParamInterface<bool> {};

// A second driver object is made, initialised and released while the first streams. The first
// still gets all 20 following callbacks and leaves no thread or handle after stop.
TEST_P(SecondObject, MadeAndReleasedWhileTheFirstStreamsTakesNoPeriodOfIt)
{
    // true creates the second object before Begin; false creates it after two periods.
    tarroasio::TarroAsio* second = GetParam() ? Create() : nullptr;
    Begin();
    ASSERT_TRUE(RunPeriods(2));
    if (second == nullptr) {
        second = Create();
    }
    In([&] { EXPECT_EQ(second->init(nullptr), ASIOTrue); });
    Release(second);
    const size_t before = mHost.mSwitches.size();
    ASSERT_TRUE(RunPeriods(20));
    EXPECT_EQ(mHost.mSwitches.size(), before + 20);
    In([&] { EXPECT_EQ(mDriver->stop(), ASE_OK); });
    EXPECT_EQ(mProcess.Threads().Running(), 0u);
    EXPECT_EQ(mProcess.Threads().OpenHandles(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Order, SecondObject, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "MadeBeforeTheStart" : "MadeWhileStreaming";
                         });

// One row: its name, the callback record, the answer to the time-info query, and which switch
// callback the periods must reach.
struct MissingPointer {
    const char* mName;
    ASIOCallbacks mCallbacks;
    int32_t mTimeInfoAnswer;
    // nullopt: createBuffers refuses the record.
    std::optional<bool> mReachesTimeInfo;
};

// Makes gtest print the row's name instead of its raw bytes.
void PrintTo(const MissingPointer& row, std::ostream* out)
{
    *out << row.mName;
}

class CallbackRecord : public SwitchThread, public ::testing::WithParamInterface<MissingPointer> {};

TEST_P(CallbackRecord, ThePeriodsReachThePointerThatIsSet)
{
    mHost.mTimeInfoAnswer = GetParam().mTimeInfoAnswer;
    ASIOCallbacks callbacks = GetParam().mCallbacks;
    if (!GetParam().mReachesTimeInfo.has_value()) {
        mInfos = Channels({0}, {0});
        // init comes first, and its commands are taken, so the empty check below covers
        // createBuffers alone.
        In([&] { mDriver->init(nullptr); });
        TakeAsioCommands();
        // 2 matches the one input and one output channel in mInfos.
        EXPECT_EQ(In([&] { return mDriver->createBuffers(mInfos.data(), 2, 256, &callbacks); }), ASE_InvalidParameter);
        EXPECT_TRUE(TakeAsioCommands().empty());
        EXPECT_TRUE(mHost.mMessages.empty());
        EXPECT_EQ(In([&] { return mDriver->start(); }), ASE_InvalidMode);
        return;
    }
    Begin({0}, 256, &callbacks);
    ASSERT_TRUE(RunPeriods(3));
    In([&] { mDriver->stop(); });
    for (const Seen& seen : mHost.mSwitches) {
        EXPECT_EQ(seen.mTimeInfo, *GetParam().mReachesTimeInfo);
    }
}

// With the time-info switch null, the plain switch is used even though time info is accepted; with
// the plain switch null and time info declined, the time-info switch is still used.
INSTANTIATE_TEST_SUITE_P(
    Pointers, CallbackRecord,
    ::testing::Values(MissingPointer{"AllFourNull", {nullptr, nullptr, nullptr, nullptr}, 1, std::nullopt},
                      MissingPointer{"BothSwitchesNull", {nullptr, IgnoreRate, RecordMessage, nullptr}, 1, std::nullopt},
                      MissingPointer{"TimeInfoSwitchNullWithTimeInfoAccepted",
                                     {RecordSwitch, IgnoreRate, RecordMessage, nullptr}, 1, false},
                      MissingPointer{"PlainSwitchNullWithTimeInfoDeclined",
                                     {nullptr, IgnoreRate, RecordMessage, RecordSwitchTimeInfo}, 0, true}),
    [](const ::testing::TestParamInfo<MissingPointer>& info) { return std::string(info.param.mName); });

} // namespace
