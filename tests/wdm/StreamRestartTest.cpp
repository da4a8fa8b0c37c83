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
#include <vector>

namespace {

using portcls::KSSTATE_PAUSE;
using portcls::KSSTATE_RUN;
using portcls::WaveFormat;

constexpr int kRounds = 4;

// Where the pattern on one channel (sample x 65536 of its frame) left frame order.
struct FrameOrder {
    uint64_t mSamples = 0;
    uint64_t mRuns = 0; // stretches between silences
    std::vector<size_t> mBreaks;
};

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
    dm.SetParameter(unit, offsetof(protocol::SettingsBlock, mSampleRate), 48000);
    sim::VirtualClock& clock = dm.mMachine.Clock();
    clock.RunFor(sim::kCyclesPerSecond);
    unit.TakePlaybackSamples();

    const int render = dm.mEngine.OpenWavePin(child, u"WaveA1", 2, WaveFormat{48000, 16, 2});
    ASSERT_GE(render, 0);
    std::vector<uint32_t> played[2];
    for (int round = 0; round < kRounds; ++round) {
        ASSERT_EQ(dm.mEngine.SetState(render, KSSTATE_RUN), kernel::STATUS_SUCCESS);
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
        EXPECT_TRUE(order.mBreaks.empty()) << channel << ": " << order.mBreaks.size() << " breaks, the first at sample "
                                           << order.mBreaks.front();
        EXPECT_EQ(order.mRuns, uint64_t(kRounds)) << channel;
        EXPECT_GE(order.mSamples, uint64_t(kRounds) * 48000 / 10) << channel;
    }

    dm.mEngine.CloseAll();
    ASSERT_EQ(dm.mMachine.RemoveUnit(unit), kernel::STATUS_SUCCESS);
    EXPECT_TRUE(dm.mVerifier.mMessages.empty()) << dm.mVerifier.mMessages.front();
    EXPECT_TRUE(dm.UnloadBalanced());
}

} // namespace
