// A render stream on "WaveA1" paused and resumed without the always-streaming
// masks: each pause and each resume restarts the unit's stream. At the unit
// the engine's pattern runs on in frame order across every resume, with only
// silence between: nothing of an earlier position is played again and no
// frame is skipped.
#include "tests/wdm/WdmMachine.h"

#include "platform/portcls/PortObjects.h"
#include "protocol/SettingsBlock.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace {

using portcls::KSSTATE_PAUSE;
using portcls::KSSTATE_RUN;
using portcls::WaveFormat;

// The number of run-then-pause rounds in the first test. Each round must give exactly one stretch
// of samples.
constexpr int kRounds = 4;

// Where the pattern on one channel (sample x 65536 of its frame) left frame order.
struct FrameOrder {
    // Counts only nonzero samples; silence is not counted.
    uint64_t mSamples = 0;
    uint64_t mRuns = 0; // stretches between silences
    // Indices into the sample list where a sample is not this channel's pattern or does not follow
    // the previous frame.
    std::vector<size_t> mBreaks;
};

// A sample is ours when its low 16 bits are zero and bits 13 and up of its upper half equal
// channel + 1. The frame is the upper half masked. The first frame must be 0, and each later one
// must be the previous plus one, wrapping at the mask. Silence ends a run but keeps the last
// frame, so playback after a resume must go on from the frame before the pause. For example,
// frames 0, 1, silence, 2 give two runs and no breaks, while 0, silence, 0 gives a break at index
// 2.
FrameOrder CheckFrameOrder(const std::vector<uint32_t>& samples, uint32_t channel)
{
    const uint32_t mask = portcls::EnginePatternFrameMask(16);
    FrameOrder order;
    std::optional<uint32_t> last;
    bool silent = true;
    for (size_t i = 0; i < samples.size(); ++i) {
        const uint32_t sample = samples[i];
        if (sample == 0) {
            silent = true;
            continue;
        }
        const uint32_t value = sample >> 16;
        const uint32_t frame = value & mask;
        const bool ours = (sample & 0xFFFF) == 0 && value >> 13 == channel + 1;
        if (!ours || (last && frame != ((*last + 1) & mask)) || (!last && frame != 0)) {
            order.mBreaks.push_back(i);
        }
        order.mRuns += silent ? 1 : 0;
        silent = false;
        last = frame;
        ++order.mSamples;
    }
    return order;
}

TEST(StreamRestart, PausedAndResumedWaveA1PlaysOnInFrameOrderWithOnlySilenceBetween)
{
    sim::Unit unit(sim::MainUnitIdentity(wdmtest::kMainGuid));
    wdmtest::WdmMachine dm;
    ASSERT_NE(dm.mMachine.PlugUnit(unit), nullptr);
    kernel::DeviceObject* child = dm.Child(unit);
    ASSERT_NE(child, nullptr);
    // The sample rate is set first, and a second of clock lets it take effect. The samples taken
    // afterwards are thrown away, so only the stream's output is checked.
    dm.SetParameter(unit, offsetof(protocol::SettingsBlock, mSampleRate), 48000);
    sim::VirtualClock& clock = dm.mMachine.Clock();
    clock.RunFor(sim::kCyclesPerSecond);
    unit.TakePlaybackSamples();

    const int render = dm.mEngine.OpenWavePin(child, u"WaveA1", 2, WaveFormat{48000, 16, 2});
    ASSERT_GE(render, 0);
    std::vector<uint32_t> played[2];
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_EQ(dm.mEngine.SetState(render, KSSTATE_RUN), kernel::STATUS_SUCCESS);
        // Half a second of RUN and a fifth of a second of PAUSE per round. The unit's samples are
        // collected after each pause.
        clock.RunFor(sim::kCyclesPerSecond / 2);
        ASSERT_EQ(dm.mEngine.SetState(render, KSSTATE_PAUSE), kernel::STATUS_SUCCESS);
        clock.RunFor(sim::kCyclesPerSecond / 5);
        const auto taken = unit.TakePlaybackSamples();
        for (uint32_t channel : {0u, 1u}) {
            played[channel].insert(played[channel].end(), taken[channel].begin(), taken[channel].end());
        }
    }
    for (uint32_t channel : {0u, 1u}) {
        const FrameOrder order = CheckFrameOrder(played[channel], channel);
        // Google Test builds this message only when the expectation fails, so front() is reached
        // only when mBreaks is not empty.
        EXPECT_TRUE(order.mBreaks.empty()) << channel << ": " << order.mBreaks.size() << " breaks, the first at sample "
                                           << order.mBreaks.front();
        // Exactly one run per round means each pause shows up as silence, and no silence falls
        // inside a stretch of RUN.
        EXPECT_EQ(order.mRuns, uint64_t(kRounds)) << channel;
        // At least a tenth of a second of frames per round (4 × 4800 = 19200 samples), well under
        // the half second each round runs.
        EXPECT_GE(order.mSamples, uint64_t(kRounds) * 48000 / 10) << channel;
    }

    dm.mEngine.CloseAll();
    ASSERT_EQ(dm.mMachine.RemoveUnit(unit), kernel::STATUS_SUCCESS);
    EXPECT_TRUE(dm.mVerifier.mMessages.empty()) << dm.mVerifier.mMessages.front();
    EXPECT_TRUE(dm.UnloadBalanced());
}

struct PauseCase {
    // The value written to the settings block's latency field. The test expects it to select
    // periodFrames as the buffer frames in use.
    uint32_t latency; // index into the buffer-size table
    uint32_t periodFrames;
};

class PausesBesideACapture : public testing::TestWithParam<PauseCase> {};

// Port Class reads the position the bus driver counts; the engine reads the ring at its own offset.
TEST_P(PausesBesideACapture, EveryResumeKeepsThePositionsDistanceFromTheRingOffsetAndTheUnitHearsFrameOrder)
{
    const uint32_t period = GetParam().periodFrames;
    sim::Unit unit(sim::MainUnitIdentity(wdmtest::kMainGuid));
    wdmtest::WdmMachine dm;
    ASSERT_NE(dm.mMachine.PlugUnit(unit), nullptr);
    kernel::DeviceObject* child = dm.Child(unit);
    ASSERT_NE(child, nullptr);
    dm.SetParameter(unit, offsetof(protocol::SettingsBlock, mSampleRate), 44100);
    dm.SetParameter(unit, offsetof(protocol::SettingsBlock, mLatency), GetParam().latency);
    sim::VirtualClock& clock = dm.mMachine.Clock();
    clock.RunFor(sim::kCyclesPerSecond);
    unit.TakePlaybackSamples();

    const int render = dm.mEngine.OpenWavePin(child, u"WaveA1", 2, WaveFormat{44100, 16, 2});
    const int capture = dm.mEngine.OpenWavePin(child, u"WaveC1", 0, WaveFormat{44100, 16, 2});
    ASSERT_GE(render, 0);
    ASSERT_GE(capture, 0);
    ASSERT_EQ(dm.mEngine.SetState(capture, KSSTATE_RUN), kernel::STATUS_SUCCESS);
    ASSERT_EQ(dm.mEngine.SetState(render, KSSTATE_RUN), kernel::STATUS_SUCCESS);
    const windows::ClientStreamEngine& engine = dm.Device(unit)->ClientStreams();
    ASSERT_EQ(dm.Device(unit)->BufferFramesInUse(), period);
    auto periodsCome = [&](uint32_t periods) {
        const uint32_t until = engine.GetStreamPosition(0, false) + periods * period * 4;
        return clock.RunUntil([&] { return engine.GetStreamPosition(0, false) >= until; }, sim::kCyclesPerSecond);
    };
    ASSERT_TRUE(periodsCome(8));
    const uint32_t ringMask = dm.mEngine.RingSize(render) - 1;
    auto distance = [&] { return (engine.GetStreamPosition(0, false) - engine.RenderOffset(0)) & ringMask; };
    const uint32_t started = distance();
    // One period in cycles, rounded up. With 256 frames that is (256 × cycles per second + 44099)
    // / 44100, so the pause lasts at least a whole period.
    const sim::Cycles onePeriod = (uint64_t(period) * sim::kCyclesPerSecond + 44099) / 44100;
    for (int round = 1; round <= 12; ++round) {
        ASSERT_EQ(dm.mEngine.SetState(render, KSSTATE_PAUSE), kernel::STATUS_SUCCESS);
        clock.RunFor(onePeriod);
        ASSERT_EQ(dm.mEngine.SetState(render, KSSTATE_RUN), kernel::STATUS_SUCCESS);
        ASSERT_TRUE(periodsCome(8)) << round;
        // After every resume, the position must sit the same distance ahead of the ring offset as
        // before the first pause.
        EXPECT_EQ(distance(), started) << "resume " << round;
    }
    ASSERT_EQ(dm.mEngine.SetState(render, KSSTATE_PAUSE), kernel::STATUS_SUCCESS);
    const auto played = unit.TakePlaybackSamples();
    for (uint32_t channel : {0u, 1u}) {
        const FrameOrder order = CheckFrameOrder(played[channel], channel);
        EXPECT_TRUE(order.mBreaks.empty()) << channel << ": " << order.mBreaks.size() << " breaks, the first at sample "
                                           << order.mBreaks.front();
        // Twelve resumes, each followed by at least eight periods of frames, so the unit must have
        // received at least 12 × 8 × period samples.
        EXPECT_GE(order.mSamples, 12 * 8 * period) << channel;
    }
    // The engine counted no gaps on either pin, so the capture beside the paused render ran
    // unbroken too.
    EXPECT_EQ(dm.mEngine.Counts(render).gaps, 0u);
    EXPECT_EQ(dm.mEngine.Counts(capture).gaps, 0u);

    dm.mEngine.CloseAll();
    ASSERT_EQ(dm.mMachine.RemoveUnit(unit), kernel::STATUS_SUCCESS);
    EXPECT_TRUE(dm.UnloadBalanced());
}

// Latency 4 selects 256-frame periods and latency 5 selects 512. Each case is named by its period,
// for example "256Frames".
INSTANTIATE_TEST_SUITE_P(Periods, PausesBesideACapture, testing::Values(PauseCase{4, 256}, PauseCase{5, 512}),
                         [](const testing::TestParamInfo<PauseCase>& info) {
                             return std::to_string(info.param.periodFrames) + "Frames";
                         });

} // namespace
