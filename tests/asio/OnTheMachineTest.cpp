// The driver library loaded by path by the test host, on the machine with
// the bus driver and a main unit: sessions at each rate, with and without
// time info, a latency change from a second process while streaming, a host
// that never calls output-ready, a slow host racing the bus, and two host
// processes each with a driver of its own.
#include "rig/host/AsioTestHost.h"
#include "tests/windows/driver/DriverMachine.h"

#include "asio/TarroAsioIds.h"
#include "client/TarroWinDriverInterface.h"
#include "busdriver/windows/TarroDeviceInterface.h"
#include "platform/asio/Asio.h"
#include "platform/com/InProcServer.h"
#include "platform/win32/InProcessTransport.h"
#include "platform/win32/LockStep.h"
#include "platform/win32/UserProcess.h"
#include "rig/host/CountingTransport.h"
#include "protocol/AsioCommands.h"
#include "protocol/DeviceCommands.h"
#include "protocol/InputMonitor.h"
#include "protocol/ParameterRecord.h"
#include "protocol/SettingsBlock.h"
#include "sim/Unit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <optional>

namespace {

// One simulated second. It lets a plugged unit come up, and it is the time limit for the lock-step
// waits.
constexpr sim::Cycles kSettle = sim::kCyclesPerSecond;

// Each test starts with the main unit plugged in and one second run. mDm is declared after
// mMainUnit, so it is destroyed before the unit.
class AsioOnTheMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(mDm.mMachine.PlugUnit(mMainUnit), nullptr);
        mDm.mMachine.Clock().RunFor(kSettle);
    }

    // The default plan loads the library from the build-time path, asks for the driver's class id
    // and runs 100 periods. Tests change single fields of it.
    asiohost::TestHostPlan Plan() const
    {
        asiohost::TestHostPlan plan;
        plan.mLibrary = VEXA_A24_PATH;
        plan.mClassId = tarroasio::CLSID_TarroAsio;
        plan.mPeriods = 100;
        return plan;
    }

    // Each call builds a fresh host on the machine's kernel and main unit, so a test can run
    // several sessions one after another.
    asiohost::TestHostReport Run(const asiohost::TestHostPlan& plan)
    {
        asiohost::AsioTestHost host(mDm.mMachine.Kernel(), mMainUnit);
        return host.Run(plan);
    }

    // Prints the report into a memory stream; the buffer is complete once the stream is closed,
    // and it is freed after being copied. It serves as the text of a failed expectation.
    static std::string Describe(const asiohost::TestHostReport& report)
    {
        char* text = nullptr;
        size_t length = 0;
        std::FILE* out = open_memstream(&text, &length);
        asiohost::AsioTestHost::Print(out, report);
        std::fclose(out);
        std::string printed(text, length);
        std::free(text);
        return printed;
    }

    sim::Unit mMainUnit{sim::MainUnitIdentity(wintest::kMainGuid)};
    wintest::DriverMachine mDm;
};

TEST_F(AsioOnTheMachine, TheStandardSessionAtEachRateWithAndWithoutTimeInfo)
{
    struct Case {
        double mRate;
        bool mTimeInfo;
        uint32_t mRateCode; // of 0x228
    };
    for (const Case& c : {Case{44100, true, 0x100}, Case{48000, false, 0x200}, Case{88200, true, 0x8100},
                          Case{96000, false, 0x8200}}) {
        asiohost::TestHostPlan plan = Plan();
        plan.mRate = c.mRate;
        plan.mTimeInfo = c.mTimeInfo;
        const asiohost::TestHostReport report = Run(plan);
        EXPECT_TRUE(report.Passed()) << c.mRate << ": " << Describe(report);
        EXPECT_EQ(report.mDriverName, "Tarro 24-bit");
        EXPECT_EQ(report.mInputs, 10);
        EXPECT_EQ(report.mOutputs, 4);
        EXPECT_EQ(report.mSampleRate, c.mRate);
        EXPECT_EQ(report.mTimeInfoCallbacks, c.mTimeInfo ? report.mCallbacks : 0u) << c.mRate;
        EXPECT_EQ(report.mFollowUps, c.mTimeInfo ? 1u : 0u);
        EXPECT_GT(report.mOutputSamples, 0u) << c.mRate;
        // Only the high byte of the register is compared with the expected code.
        EXPECT_EQ(report.mRateClockRegister & 0xFF00, c.mRateCode & 0xFF00) << c.mRate;
        EXPECT_TRUE(report.mUnloaded);
        // Every callback uses buffer index 0 or 1, so the two counts together make the total.
        EXPECT_EQ(report.mIndices[0] + report.mIndices[1], report.mCallbacks);
        EXPECT_EQ(report.mTimeOuts, 0u);
        EXPECT_EQ(report.mTimeRecordFaults, 0u);
        // Both measured: the input a period old at least.
        EXPECT_GE(report.mMeasuredInput, report.mBufferSize) << c.mRate;
        EXPECT_GT(report.mMeasuredOutput, 0) << c.mRate;
        // The session's command log: one of each step, one 265 per callback.
        const auto count = [&](uint32_t command) {
            const auto found = report.mCommands.find(command);
            return found == report.mCommands.end() ? 0u : found->second;
        };
        EXPECT_EQ(count(protocol::CmdAsioCreateBuffers), 1u);
        EXPECT_EQ(count(protocol::CmdAsioStart), 1u);
        EXPECT_EQ(count(protocol::CmdAsioStop), 1u);
        EXPECT_EQ(count(protocol::CmdAsioDisposeBuffers), 1u);
        EXPECT_EQ(count(protocol::CmdAsioClose), 1u);
        EXPECT_EQ(count(protocol::CmdAsioOutputReady), report.mCallbacks);
        EXPECT_EQ(count(protocol::CmdAsioGetInfo), 2u); // init, getBufferSize
        EXPECT_EQ(count(protocol::CmdSetPanelAttached), 0u);
    }
    EXPECT_TRUE(mDm.UnloadBalanced());
}

// Midway, a second user process opens the bus driver's device interface and sets the latency field
// of the settings block to 3. The streaming host must see exactly one reset request and rebuild
// its buffers at 128 frames. 400 periods leave room before and after the change.
TEST_F(AsioOnTheMachine, ALatencyChangeFromAnotherProcessReachesTheHostAsAReset)
{
    win32::UserProcess panel(mDm.mMachine.Kernel());
    asiohost::TestHostPlan plan = Plan();
    plan.mPeriods = 400;
    plan.mMidway = [&] {
        panel.Run([&] {
            client::TarroWinDriverInterface library;
            library.mOpenMode = 0;
            library.EnumerateDeviceInterfaces(windows::GUID_TarroDeviceInterface);
            protocol::ParameterRecord record{protocol::kTag, protocol::kFormatVersion,
                                             offsetof(protocol::SettingsBlock, mLatency), 3};
            uint32_t replyLength = 0;
            EXPECT_EQ(library.SendCommandMain(protocol::CmdSetParameter, &record, sizeof record, 0, &replyLength), 0u);
            library.CloseAllDevices();
        });
    };
    const asiohost::TestHostReport report = Run(plan);
    panel.Exit();
    EXPECT_TRUE(report.Passed()) << Describe(report);
    EXPECT_EQ(report.mResetRequests, 1u);
    // Re-created at the new size.
    EXPECT_EQ(report.mBufferSize, 128);
    EXPECT_TRUE(mDm.UnloadBalanced());
}

// With mOutputReadyEvery at 0 the host never calls outputReady; every period still arrives, but no
// output samples are counted.
TEST_F(AsioOnTheMachine, AHostThatNeverCallsOutputReadyStillGetsEveryPeriod)
{
    asiohost::TestHostPlan plan = Plan();
    plan.mOutputReadyEvery = 0;
    const asiohost::TestHostReport report = Run(plan);
    EXPECT_TRUE(report.Passed()) << Describe(report);
    EXPECT_EQ(report.mOutputReadies, 0u);
    EXPECT_EQ(report.mOutputSamples, 0u);
    EXPECT_TRUE(report.mUnloaded);
    EXPECT_TRUE(mDm.UnloadBalanced());
}

TEST_F(AsioOnTheMachine, ASubsetOfChannels)
{
    asiohost::TestHostPlan plan = Plan();
    plan.mInputs = 2;
    plan.mOutputs = 1;
    const asiohost::TestHostReport report = Run(plan);
    EXPECT_TRUE(report.Passed()) << Describe(report);
    EXPECT_TRUE(mDm.UnloadBalanced());
}

// The register is compared with MonitorControl packed from bus channel 17, state 1 and the plan's
// gain and pan.
TEST_F(AsioOnTheMachine, TheInputMonitorReachesTheUnitsMonitorRegister)
{
    asiohost::TestHostPlan plan = Plan();
    plan.mMonitorInput = 9;
    const asiohost::TestHostReport report = Run(plan);
    EXPECT_TRUE(report.Passed()) << Describe(report);
    // Host input 9 is bus input 17.
    EXPECT_EQ(report.mMonitorRegister,
              protocol::MonitorControl({17, 1, uint32_t(plan.mMonitorGain), uint32_t(plan.mMonitorPan)}));
    EXPECT_TRUE(mDm.UnloadBalanced());
}

// A 32-bit host gets through init, but createBuffers fails, so it never starts; the library still
// unloads.
TEST_F(AsioOnTheMachine, AThirtyTwoBitHostGetsNoBuffers)
{
    asiohost::TestHostPlan plan = Plan();
    plan.m32Bit = true;
    const asiohost::TestHostReport report = Run(plan);
    EXPECT_TRUE(report.mInit);
    EXPECT_FALSE(report.mStarted);
    EXPECT_EQ(report.mFailure, "createBuffers failed");
    EXPECT_TRUE(report.mUnloaded);
    EXPECT_TRUE(mDm.UnloadBalanced());
}

// The unit is pulled at the midway point of 200 periods. At least 100 callbacks and fewer than 200
// arrive, and the host reports that periods are missing.
TEST_F(AsioOnTheMachine, TheUnitUnpluggedMidSession)
{
    asiohost::TestHostPlan plan = Plan();
    plan.mPeriods = 200;
    plan.mMidway = [&] { mDm.mMachine.UnplugUnit(mMainUnit); };
    const asiohost::TestHostReport report = Run(plan);
    EXPECT_TRUE(report.mStarted);
    EXPECT_EQ(report.mFailure, "periods missing");
    EXPECT_GE(report.mCallbacks, 100u);
    EXPECT_LT(report.mCallbacks, 200u);
    // The session still ends, the library unloads and nothing stays behind.
    EXPECT_TRUE(report.mUnloaded);
    EXPECT_TRUE(mDm.UnloadBalanced());
}

// The unit is pulled and plugged back at the midway point. After the first host ends and a second
// of settling passes, the unit is started again, and a plain 50-period session passes.
TEST_F(AsioOnTheMachine, AUnitPluggedBackUnderAStreamingHostReturnsOnceTheHostReleases)
{
    asiohost::TestHostPlan plan = Plan();
    plan.mPeriods = 200;
    plan.mMidway = [&] {
        mDm.mMachine.UnplugUnit(mMainUnit);
        mDm.mMachine.PlugUnit(mMainUnit);
    };
    const asiohost::TestHostReport across = Run(plan);
    EXPECT_TRUE(across.mStarted) << Describe(across);
    EXPECT_TRUE(across.mUnloaded);
    mDm.mMachine.Clock().RunFor(kSettle);
    EXPECT_EQ(mDm.mMachine.StateOf(mMainUnit), kernel::PnpState::Started);
    plan.mMidway = nullptr;
    plan.mPeriods = 50;
    const asiohost::TestHostReport next = Run(plan);
    EXPECT_TRUE(next.mInit) << Describe(next);
    EXPECT_TRUE(next.Passed()) << Describe(next);
    EXPECT_TRUE(mDm.UnloadBalanced());
}

// The host runs free and stays busy 100 microseconds in each callback. Only a start, some
// callbacks and an unload are required.
TEST_F(AsioOnTheMachine, ASlowHostRacingTheBus)
{
    asiohost::TestHostPlan plan = Plan();
    plan.mFreeRunning = true;
    plan.mBusyMicroseconds = 100;
    plan.mPeriods = 50;
    const asiohost::TestHostReport report = Run(plan);
    // Racing the bus, a period may come late; the session still ends cleanly.
    EXPECT_TRUE(report.mStarted) << Describe(report);
    EXPECT_GT(report.mCallbacks, 0u);
    EXPECT_TRUE(report.mUnloaded);
    EXPECT_TRUE(mDm.UnloadBalanced());
}

void NoSwitch(int32_t, asio::ASIOBool) {}
void NoRate(asio::ASIOSampleRate) {}
// Answering 0 declines every message, and the fourth callback is left null.
int32_t NoMessage(int32_t, int32_t, void*, double*) { return 0; }
asio::ASIOCallbacks gIdleCallbacks = {NoSwitch, NoRate, NoMessage, nullptr};

// A second process loads the library and creates its own driver while the first host streams. Its
// CreateBuffers reaches the bus driver, which keeps the session with the first host, so it answers
// ASE_HWMalfunction. Its library still unloads and the first session passes.
TEST_F(AsioOnTheMachine, ASecondHostProcessHasADriverOfItsOwn)
{
    asio::ASIOError answer = asio::ASE_OK;
    std::map<uint32_t, uint64_t> sent;
    bool unloaded = false;
    asiohost::TestHostPlan plan = Plan();
    plan.mMidway = [&] {
        auto counting = std::make_unique<asiohost::CountingTransport>(
            std::make_unique<win32::InProcessTransport>(mDm.mMachine.Kernel(), false));
        // The reference is taken before the move. other owns the transport until the lambda ends,
        // so the counts can be read after Exit.
        asiohost::CountingTransport& commands = *counting;
        win32::UserProcess other(std::move(counting));
        other.SetClock(&mDm.mMachine.Clock());
        other.Run([&] {
            com::InProcServer server;
            ASSERT_EQ(server.Load(VEXA_A24_PATH), com::S_OK);
            asio::IASIO* driver = nullptr;
            ASSERT_EQ(server.CreateInstance(plan.mClassId, nullptr, plan.mClassId, reinterpret_cast<void**>(&driver)),
                      com::S_OK);
            ASSERT_EQ(driver->init(nullptr), asio::ASIOTrue);
            asio::ASIOBufferInfo infos[2] = {{asio::ASIOTrue, 0, {}}, {asio::ASIOFalse, 0, {}}};
            answer = driver->createBuffers(infos, 2, 256, &gIdleCallbacks);
            driver->Release();
            unloaded = server.Unload();
        });
        other.Exit();
        sent = commands.Commands();
    };
    const asiohost::TestHostReport report = Run(plan);
    EXPECT_TRUE(report.Passed()) << Describe(report);
    // Its request reached the bus driver, which keeps the session with the first.
    EXPECT_EQ(sent[protocol::CmdAsioCreateBuffers], 1u);
    EXPECT_EQ(answer, asio::ASE_HWMalfunction);
    EXPECT_TRUE(unloaded);
    EXPECT_TRUE(mDm.UnloadBalanced());
}

// A host whose third period's callback drops its last reference. The
// switch thread writes what the test's thread waits on.
struct ReleasingHost {
    asio::IASIO* mDriver = nullptr;
    std::atomic<int> mSwitches{0};
    std::atomic<bool> mReleased{false};
};
ReleasingHost gReleasing;

// On the third switch, the callback drops the host's last reference from the switch thread. Only
// then does it set mReleased, which the test thread waits on.
void ReleaseInTheThirdSwitch(int32_t, asio::ASIOBool)
{
    if (++gReleasing.mSwitches == 3) {
        gReleasing.mDriver->Release();
        gReleasing.mReleased = true;
    }
}
asio::ASIOCallbacks gReleasingCallbacks = {ReleaseInTheThirdSwitch, NoRate, NoMessage, nullptr};

TEST_F(AsioOnTheMachine, AHostUnloadsRightAfterItsLastReleaseInACallback)
{
    sim::VirtualClock& clock = mDm.mMachine.Clock();
    win32::UserProcess process(std::make_unique<win32::InProcessTransport>(mDm.mMachine.Kernel(), false));
    process.SetClock(&clock);
    // Kept in an optional so the lock-step can be reset before the process exits.
    std::optional<win32::LockStep> lockStep(std::in_place, clock);
    process.SetLockStep(&*lockStep);
    // The globals are shared, so each run clears them first.
    gReleasing.mDriver = nullptr;
    gReleasing.mSwitches = 0;
    gReleasing.mReleased = false;
    std::atomic<bool> unloadDone{false};
    // The thread held at its last line, past the callback, until the host
    // unloaded: a lock-step thread hands back its turn, a free one blocks.
    process.DebugOutput().Watch([&](const std::string& line) {
        // A repeated half's "repeat! " has no line of its own.
        if (!line.ends_with("Exiting myThread")) {
            return;
        }
        // A lock-step thread waits by handing back its turn so the clock can go on; a free thread
        // blocks on the atomic.
        if (win32::LockStep* turns = win32::LockStep::Current()) {
            turns->Wait([&] { return unloadDone.load(); }, std::nullopt);
        } else {
            unloadDone.wait(false);
        }
    });
    process.Run([&] {
        com::InProcServer server;
        ASSERT_EQ(server.Load(VEXA_A24_PATH), com::S_OK);
        ASSERT_EQ(server.CreateInstance(tarroasio::CLSID_TarroAsio, nullptr, tarroasio::CLSID_TarroAsio,
                                        reinterpret_cast<void**>(&gReleasing.mDriver)),
                  com::S_OK);
        ASSERT_EQ(gReleasing.mDriver->init(nullptr), asio::ASIOTrue);
        asio::ASIOBufferInfo infos[2] = {{asio::ASIOTrue, 0, {}}, {asio::ASIOFalse, 0, {}}};
        ASSERT_EQ(gReleasing.mDriver->createBuffers(infos, 2, 256, &gReleasingCallbacks), asio::ASE_OK);
        ASSERT_EQ(gReleasing.mDriver->start(), asio::ASE_OK);
        // Runs the machine in lock-step until the third switch has released the driver, for at
        // most one second.
        ASSERT_TRUE(lockStep->RunUntil([] { return gReleasing.mReleased.load(); }, kSettle));
        const bool unloaded = server.Unload();
        // Read while the thread is still held: once let go, a free thread
        // ends and gives its reference back at once.
        const bool heldForItsThread = process.Modules().Holds(VEXA_A24_PATH);
        // This lets the held thread go on to its end.
        unloadDone = true;
        unloadDone.notify_all();
        EXPECT_TRUE(unloaded);
        EXPECT_TRUE(heldForItsThread);
        // Lock-step threads are run until none is left.
        lockStep->RunUntil([&] { return process.Threads().Running() == 0; }, kSettle);
        // A free thread ends in its own time, which the clock does not wait for.
        process.Threads().JoinFree();
        EXPECT_EQ(process.Threads().Running(), 0u);
        // With the thread gone, nothing holds the library.
        EXPECT_FALSE(process.Modules().Holds(VEXA_A24_PATH));
    });
    // The watcher captures this test's locals by reference, so it is removed before they go.
    process.DebugOutput().Watch(nullptr);
    lockStep.reset();
    process.Exit();
    EXPECT_TRUE(mDm.UnloadBalanced());
}

// The first host ends after 20 periods without releasing its driver. The next host, which
// releases, must then stream 50 periods with no break in input or output, and unload.
TEST_F(AsioOnTheMachine, AHostThatEndsWithoutReleaseLeavesTheNextFreeToStream)
{
    asiohost::TestHostPlan plan = Plan();
    plan.mRelease = false;
    plan.mPeriods = 20;
    const asiohost::TestHostReport ended = Run(plan);
    ASSERT_TRUE(ended.mStarted) << Describe(ended);
    plan.mRelease = true;
    plan.mPeriods = 50;
    const asiohost::TestHostReport next = Run(plan);
    EXPECT_TRUE(next.Passed()) << Describe(next);
    EXPECT_EQ(next.mInputBreaks, 0u);
    EXPECT_EQ(next.mOutputBreaks, 0u);
    EXPECT_TRUE(next.mUnloaded);
    EXPECT_TRUE(mDm.UnloadBalanced());
}

// One over-full channel request; mName names the case in printouts and in the test's name.
struct OverfullPlan {
    const char* mName;
    int32_t mInputs;
    int32_t mOutputs;
};

// Lets the framework print a case as its name instead of its raw bytes.
void PrintTo(const OverfullPlan& plan, std::ostream* out)
{
    *out << plan.mName;
}

class OverfullPlans : public AsioOnTheMachine, public ::testing::WithParamInterface<OverfullPlan> {};

// Each plan asks for more channels than 10 inputs and 4 outputs. The host must fail before
// starting, its printed report must carry the FAILED line and the library must still unload.
TEST_P(OverfullPlans, EndWithAFailureInTheReport)
{
    asiohost::TestHostPlan plan = Plan();
    plan.mInputs = GetParam().mInputs;
    plan.mOutputs = GetParam().mOutputs;
    const asiohost::TestHostReport report = Run(plan);
    EXPECT_EQ(report.mFailure, "more channels than the driver has");
    EXPECT_FALSE(report.mStarted);
    EXPECT_NE(Describe(report).find("FAILED: more channels than the driver has"), std::string::npos);
    EXPECT_TRUE(report.mUnloaded);
    EXPECT_TRUE(mDm.UnloadBalanced());
}

// The name generator builds each test's name from mName.
INSTANTIATE_TEST_SUITE_P(Plans, OverfullPlans,
                         ::testing::Values(OverfullPlan{"EightOutputs", 10, 8}, OverfullPlan{"EighteenInputs", 18, 4}),
                         [](const ::testing::TestParamInfo<OverfullPlan>& info) { return std::string(info.param.mName); });

} // namespace
