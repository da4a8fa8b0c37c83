// The first buffer after the stream comes into step, with a host client
// running: no client is given it, but the unit's status words it carries are
// its own, not what an older, longer buffer left behind.
#include "tests/windows/support/WinMachine.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>

namespace {

using wintest::TestVexaDevice;
using wintest::WinMachine;

// Upper bound for each wait on the sync state: ten seconds of simulated clock.
constexpr sim::Cycles kInStepWithin = 10 * sim::kCyclesPerSecond;
// Half a second run after sync is reached, so buffers at the new size have flowed before anything
// is checked.
constexpr sim::Cycles kInStepSettle = sim::kCyclesPerSecond / 2;
// A log line that, if it appeared after the last resize, would mean a sample rate was taken again.
constexpr char kRateTakenLine[] = "New sample rate/clock";

// mName labels the instance and its printout; mStart turns on one host client's outputs.
struct InStepClientKind {
    const char* mName;
    std::function<void(TestVexaDevice&)> mStart;
};

void PrintTo(const InStepClientKind& kind, std::ostream* out) { *out << kind.mName; }

class FirstInStepBuffer : public testing::TestWithParam<InStepClientKind> {
protected:
    void SetUp() override
    {
        ASSERT_EQ(d.AllocatePacketMemory(), 0u);
        d.AllocateChannelHalves();
        ASSERT_EQ(d.HandlePlugIn(), 0u) << m.TakeLog();
    }

    void TearDown() override
    {
        d.HandleUnPlug();
        d.FreeChannelHalves();
        d.FreePacketMemory();
    }

    // Until the stream is in step again, then a while on.
    void Resettle()
    {
        // Sync state 2 is in step. Waiting first for the state to leave 2 stops a call made just
        // after a size or rate change from returning before the stream has dropped out of step.
        ASSERT_TRUE(m.mClock.RunUntil([&] { return d.SyncState() != 2; }, kInStepWithin));
        ASSERT_TRUE(m.mClock.RunUntil([&] { return d.SyncState() == 2; }, kInStepWithin)) << m.TakeLog();
        m.mClock.RunFor(kInStepSettle);
    }

    WinMachine m;
    TestVexaDevice& d = m.Device();
};

TEST_P(FirstInStepBuffer, ALongerSizeAfterARateChangeKeepsTheRateAndSendsNoStaleSurfaceEvent)
{
    d.SetUnitSampleRate(44100);
    d.SetBufferFrames(2048);
    // Some clients may start audio themselves, so StartAudio is only called when audio is not yet
    // running.
    GetParam().mStart(d);
    if (!d.IsAudioRunning()) {
        ASSERT_EQ(d.StartAudio(), 0u) << m.TakeLog();
    }
    ASSERT_TRUE(m.mClock.RunUntil([&] { return d.SyncState() == 2; }, kInStepWithin)) << m.TakeLog();
    m.mClock.RunFor(kInStepSettle);

    d.SetBufferFrames(64);
    Resettle();
    d.SetUnitSampleRate(48000);
    Resettle();
    ASSERT_EQ(d.Status().mSampleRate, 48000u) << m.TakeLog();
    // Turning the encoder makes the unit report a surface event that reaches the host; the
    // delivered count is kept to show it is not replayed later.
    m.mUnit.Turn(0, 3);
    m.mClock.RunFor(kInStepSettle);
    const size_t delivered = d.Delivered().size();
    ASSERT_GT(delivered, 0u) << "the encoder reached the host";
    // Clears the log so the search below sees only what follows the return to 2048 frames.
    m.TakeLog();

    // Returns to the longer size used before the rate change. The first in-step buffer must keep
    // 48000 and must not bring back the earlier event.
    d.SetBufferFrames(2048);
    Resettle();
    const std::string log = m.TakeLog();
    EXPECT_EQ(log.find(kRateTakenLine), std::string::npos) << log;
    EXPECT_EQ(d.Status().mSampleRate, 48000u);
    EXPECT_EQ(d.WorkingSettings().mSampleRate, 48000u);
    EXPECT_EQ(d.Delivered().size(), delivered) << "the encoder's turn a second time";
}

// One run per host client, each test named after its mName.
INSTANTIATE_TEST_SUITE_P(
    EachHostClient, FirstInStepBuffer,
    testing::Values(InStepClientKind{"DirectCallAudio", [](TestVexaDevice& d) { d.SetDirectOutputs(true, 0); }},
                    InStepClientKind{"WdmStream", [](TestVexaDevice& d) { d.SetWdmOutputs(true, 0x3); }},
                    InStepClientKind{"AsioSharedBuffers", [](TestVexaDevice& d) { d.SetAsioOutputs(true, 0); }}),
    [](const testing::TestParamInfo<InStepClientKind>& info) { return std::string(info.param.mName); });

} // namespace
