// End to end on the simulated unit: every rate and buffer size locks within
// a bounded time, then moves every sample in both directions without a gap.
#include "tests/core/support/StreamingMain.h"

#include <gtest/gtest.h>

#include <string>

using namespace coretest;

namespace {

// By the time of lock the rate is counted over a little more than 512
// packets: one frame in 512 packets is 15.6 Hz.
constexpr double kRateResolutionAtLock = 16.0;

struct LockCase {
    uint32_t rate;
    uint32_t frames;
    uint32_t inputMask;
    uint32_t outputMask;
    uint32_t framesInUse;
};

std::string Name(const ::testing::TestParamInfo<LockCase>& info)
{
    return std::to_string(info.param.rate) + "Hz_" + std::to_string(info.param.frames) + "frames";
}

class EveryRateAndSize : public ::testing::TestWithParam<LockCase> {};

} // namespace

TEST_P(EveryRateAndSize, LocksInBoundedTimeThenMovesEverySample)
{
    const LockCase& c = GetParam();
    StreamingMain m({c.rate, c.frames, c.inputMask, c.outputMask, 0});
    const std::optional<sim::Cycles> lock = m.harness.RunUntilLocked(LockBound(c.rate, c.frames));
    ASSERT_TRUE(lock) << "sync state " << m.device.SyncState() << ", broken " << m.device.IsStreamBroken();
    EXPECT_EQ(m.device.BufferFramesInUse(), c.framesInUse);
    EXPECT_NEAR(double(m.device.MeasuredRate()), double(c.rate), kRateResolutionAtLock);
    m.ExpectCleanStreaming(12);
    EXPECT_EQ(m.device.DbcErrors() + m.device.DbsErrors(), 0u);
}

// Channel layouts vary across the rows: none, one, sparse, the most.
INSTANTIATE_TEST_SUITE_P(
    Streams, EveryRateAndSize,
    ::testing::Values(LockCase{44100, 32, 0x3FF, 0xF, 32}, LockCase{44100, 64, 0x3, 0x3, 64},
                      LockCase{44100, 256, 0x3FFFF, 0x3FFFF, 256}, LockCase{44100, 2048, 0x3FF, 0xF, 2048},
                      LockCase{48000, 32, 0x0, 0x0, 32}, LockCase{48000, 64, 0x3FF, 0xF, 64},
                      LockCase{48000, 256, 0x1, 0x20000, 256}, LockCase{48000, 2048, 0x30081, 0x0, 2048},
                      LockCase{88200, 64, 0x3FF, 0xF, 64}, LockCase{88200, 256, 0xFF00, 0xFF, 256},
                      LockCase{88200, 2048, 0x3FFFF, 0x3FFFF, 2048}, LockCase{96000, 64, 0x3FFFF, 0x3FFFF, 64},
                      LockCase{96000, 256, 0x3FF, 0xF, 256}, LockCase{96000, 2048, 0x0, 0x1, 2048},
                      // Above 50 kHz a 32-frame buffer runs at 64 frames.
                      LockCase{88200, 32, 0x3FF, 0xF, 64}, LockCase{96000, 32, 0x3FF, 0xF, 64}),
    Name);

namespace {

using SweepCase = std::tuple<uint32_t, uint32_t, int32_t>;

std::string SweepName(const ::testing::TestParamInfo<SweepCase>& info)
{
    const int32_t ppm = std::get<2>(info.param);
    return std::to_string(std::get<0>(info.param)) + "Hz_" + std::to_string(std::get<1>(info.param)) + "frames_" +
           (ppm < 0 ? "minus" : "plus") + std::to_string(ppm < 0 ? -ppm : ppm) + "ppm";
}

class ClockOffsetSweep : public ::testing::TestWithParam<SweepCase> {};

} // namespace

TEST_P(ClockOffsetSweep, AUnitClockOffNominalStillLocks)
{
    const auto [rate, frames, ppm] = GetParam();
    StreamingMain m({rate, frames, 0x3FF, 0xF, ppm});
    ASSERT_TRUE(m.harness.RunUntilLocked(LockBound(rate, frames)));
    const double expected = rate * (1.0 + ppm * 1e-6);
    EXPECT_NEAR(double(m.device.MeasuredRate()), expected, kRateResolutionAtLock);
    m.ExpectCleanStreaming(4);
}

INSTANTIATE_TEST_SUITE_P(Streams, ClockOffsetSweep,
                         ::testing::Combine(::testing::Values(44100u, 48000u, 88200u, 96000u),
                                            ::testing::Values(32u, 64u, 128u, 256u, 512u, 1024u, 2048u),
                                            ::testing::Values(-500, -250, 250, 500)),
                         SweepName);
