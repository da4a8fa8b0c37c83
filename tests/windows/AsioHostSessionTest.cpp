// The host-process module against the Windows layer: a user-mode program
// opens the device by its path, maps its halves, waits for its
// event on the virtual clock, loops its input back out and sends
// output-ready each period; the unit hears its own samples back, and the
// program ends with nothing mapped. Also as a 32-bit program.
#include "rig/host/AsioHostSession.h"
#include "tests/windows/support/AsioHost.h"

#include "platform/win32/UserProcess.h"
#include "sim/StreamPacketFormat.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <memory>

namespace {

using wintest::kLockWithin;

// Pattern samples of one channel that do not follow the one before, from
// the last one taken.
struct SampleRun {
    // Starts false so the first matching sample opens the run without being counted as a gap.
    bool mSeen = false;
    uint32_t mLast = 0;
    uint64_t mSamples = 0;
    uint64_t mGaps = 0;

    // Skips samples of other channels and counts a gap whenever a matching sample differs from
    // NextPatternSample of the last one kept. The state carries over between calls, so a break
    // across two periods is counted too.
    void Take(uint32_t channel, const uint32_t* samples, size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            if (sim::PatternChannel(samples[i]) != channel) {
                continue;
            }
            if (mSeen && samples[i] != sim::NextPatternSample(mLast)) {
                ++mGaps;
            }
            mSeen = true;
            mLast = samples[i];
            ++mSamples;
        }
    }
};

class HostSession : public testing::TestWithParam<bool> {
protected:
    void SetUp() override
    {
        wintest::RouteFileRequests(m);
        published = std::make_unique<wintest::DevicePath>(m);
        path = published->UserPath();
        // Packet memory is allocated before the channel halves and before plug-in; TearDown
        // releases them in reverse order.
        ASSERT_EQ(d.AllocatePacketMemory(), 0u);
        d.AllocateChannelHalves();
        ASSERT_EQ(d.HandlePlugIn(), 0u);
        d.SetBufferFrames(128);
        d.SetUnitSampleRate(48000);
    }
    // Undoes SetUp in reverse: unplug, free the halves, free packet memory, then drop the
    // published path.
    void TearDown() override
    {
        d.HandleUnPlug();
        d.FreeChannelHalves();
        d.FreePacketMemory();
        published.reset();
    }

    wintest::WinMachine m;
    // Bound to m's device; m is declared first, so it is constructed before this reference is
    // initialised.
    wintest::TestVexaDevice& d = m.Device();
    std::unique_ptr<wintest::DevicePath> published;
    std::u16string path;
};

TEST_P(HostSession, AHostProgramLoopsTheUnitsInputBackOut)
{
    // A true parameter runs the program as 32-bit, false as 64-bit.
    win32::UserProcess program(m.mKernel, GetParam() ? win32::UserProcess::Width::Bits32
                                                     : win32::UserProcess::Width::Bits64);
    const std::vector<uint32_t> channels = {2, 5, 9};
    constexpr int kPeriods = 100;
    program.Run([&] {
        asiohost::AsioHostSession session(path);
        ASSERT_TRUE(session.IsOpen());
        ASSERT_TRUE(session.Begin({channels, channels, 100}));
        EXPECT_EQ(session.BufferFrames(), 128u);
        ASSERT_EQ(d.StartAudio(), 0u);
        ASSERT_TRUE(m.mClock.RunUntil([&] { return d.SyncState() == 2; }, kLockWithin));
        // Discards playback gathered before the loop, so the final check sees only what the loop
        // sent.
        m.mUnit.TakePlaybackSamples();

        // One SampleRun per channel, kept across periods, so continuity is checked over the whole
        // run.
        std::map<uint32_t, SampleRun> input;
        for (int period = 0; period < kPeriods; ++period) {
            const std::optional<uint32_t> half = session.WaitForPeriod();
            ASSERT_TRUE(half.has_value()) << period;
            for (size_t i = 0; i < channels.size(); ++i) {
                const uint32_t* in = session.Input(i, *half);
                input[channels[i]].Take(channels[i], in, session.BufferFrames());
                // Samples are uint32_t, so 128 frames copy 512 bytes per channel per half.
                std::memcpy(session.Output(i, *half), in, session.BufferFrames() * 4);
            }
            ASSERT_TRUE(session.OutputReady());
        }
        for (uint32_t channel : channels) {
            // Expects 100 periods × 128 frames = 12800 samples per channel.
            EXPECT_EQ(input[channel].mSamples, uint64_t(kPeriods) * 128) << channel;
            EXPECT_EQ(input[channel].mGaps, 0u) << channel;
        }
        EXPECT_EQ(session.WakeUps(), uint64_t(kPeriods));
        EXPECT_EQ(session.TakeResetRequest(), 0u);
        EXPECT_TRUE(session.End());
        // Checked inside the program after End, before it exits.
        EXPECT_EQ(program.KernelProcess()->MappingCount(), 0u);
    });

    const auto played = m.mUnit.TakePlaybackSamples();
    for (uint32_t channel : channels) {
        SampleRun output;
        output.Take(channel, played[channel].data(), played[channel].size());
        EXPECT_EQ(output.mGaps, 0u) << channel;
        // Requires at least (100 − 4) × 128 = 12288 gap-free samples; up to four periods may be
        // missing from playback.
        EXPECT_GE(output.mSamples, uint64_t(kPeriods - 4) * 128) << channel;
    }
    program.Exit();
}

INSTANTIATE_TEST_SUITE_P(Programs, HostSession, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) { return info.param ? "Bits32" : "Bits64"; });

} // namespace
