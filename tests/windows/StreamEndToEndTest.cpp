// The streams end to end through the Windows layer on the stand-ins: the
// plug-in, the start of audio with its resources and lists on the 1394
// stand-in, the unit streaming on the simulated bus, lock, every sample both
// ways, and nothing left behind once the unit is unplugged.
#include "busdriver/windows/IsochStreamResource.h"
#include "tests/windows/support/WinMachine.h"

#include "platform/kernel/Memory.h"
#include "sim/StreamPacketFormat.h"

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <string>
#include <vector>

namespace {

using core::StreamDirection;
using wintest::TestVexaDevice;
using wintest::WinMachine;

constexpr uint32_t kHalfWords = 2048;
constexpr uint32_t kOutputs = windows::AudioClientInterface::kDeviceChannels;
constexpr uint32_t kMarker = 0xFFFFFFFF; // never a pattern sample of channels 0-17
constexpr sim::Cycles kLockWithin = 3 * sim::kCyclesPerSecond;
constexpr sim::Cycles kChecked = sim::kCyclesPerSecond;

// Per device channel two halves of a buffer each; every input channel also
// feeds the output channel of the same number, so the unit hears its own
// samples back.
class Loopback {
public:
    explicit Loopback(const std::vector<uint32_t>& channels) : mChannels(channels)
    {
        for (uint32_t channel : channels) {
            mWords[channel] = {std::vector<uint32_t>(kHalfWords), std::vector<uint32_t>(kHalfWords)};
        }
    }

    void Attach(TestVexaDevice& d)
    {
        for (uint32_t channel : mChannels) {
            auto& halves = mWords[channel];
            d.SetChannelHalves(channel, halves[0].data(), halves[1].data());
            d.SetChannelHalves(kOutputs + channel, halves[0].data(), halves[1].data());
            for (uint32_t half = 0; half < 2; ++half) {
                d.AttachChannelArray(StreamDirection::Input, half, channel, halves[half].data());
                d.AttachChannelArray(StreamDirection::Output, half, channel, halves[half].data());
            }
        }
    }

    uint32_t Mask() const
    {
        uint32_t mask = 0;
        for (uint32_t channel : mChannels) {
            mask |= 1u << channel;
        }
        return mask;
    }

    uint32_t* Half(uint32_t channel, uint32_t half) { return mWords[channel][half].data(); }
    const std::vector<uint32_t>& Channels() const { return mChannels; }

private:
    std::vector<uint32_t> mChannels;
    std::map<uint32_t, std::array<std::vector<uint32_t>, 2>> mWords;
};

// Checks that each channel's samples run on gap-free from the first one seen.
class Continuity {
public:
    void Take(uint32_t channel, const uint32_t* samples, size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            const uint32_t sample = samples[i];
            if (sim::PatternChannel(sample) != channel) {
                ++mWrongChannel;
                continue;
            }
            auto found = mLast.find(channel);
            if (found != mLast.end() && sample != sim::NextPatternSample(found->second)) {
                ++mGaps;
            }
            mLast[channel] = sample;
            ++mSamples;
        }
    }
    uint64_t mSamples = 0;
    uint64_t mGaps = 0;
    uint64_t mWrongChannel = 0;

private:
    std::map<uint32_t, uint32_t> mLast;
};

std::map<kernel::PoolTag, uint64_t> HeldByTag(const WinMachine& m)
{
    std::map<kernel::PoolTag, uint64_t> held;
    for (kernel::PoolTag tag : {kernel::PoolTagOf("Wdm "), kernel::PoolTagOf("Mdl "), kernel::PoolTagOf("Irp "),
                                kernel::PoolTagOf("New ")}) {
        held[tag] = m.Held(tag);
    }
    return held;
}

class StreamEndToEnd : public testing::TestWithParam<uint32_t> {};

TEST_P(StreamEndToEnd, LocksAndCarriesEverySampleBothWaysThenLeavesNothingBehind)
{
    const uint32_t rate = GetParam();
    WinMachine m;
    TestVexaDevice& d = m.Device();
    const auto poolBefore = HeldByTag(m);
    const size_t contiguousBefore = m.mKernel.GetMemory().OutstandingContiguous();
    const uint32_t bandwidthBefore = m.mBus.IsochResources().AvailableBandwidth();

    // The device start: packet memory and the channel halves, then the plug-in.
    ASSERT_EQ(d.AllocatePacketMemory(), 0u);
    Loopback loop({0, 1, 7, 8, 16, 17});
    loop.Attach(d);
    ASSERT_EQ(d.HandlePlugIn(), 0u) << m.TakeLog();
    d.SetUnitSampleRate(rate);
    d.SetBufferFrames(256);
    for (uint32_t channel : loop.Channels()) {
        d.UseInputChannel(channel, 1);
        d.UseOutputChannel(channel, 1);
    }
    d.SetDirectOutputs(true, loop.Mask());
    d.MarkDirectChannelsChanged();

    Continuity input;
    d.mAfterMove = [&](uint32_t half) {
        for (uint32_t channel : loop.Channels()) {
            uint32_t* words = loop.Half(channel, half);
            if (words[0] == kMarker) {
                continue; // this buffer did not move
            }
            input.Take(channel, words, d.BufferFramesInUse());
            words[0] = kMarker;
        }
    };
    for (uint32_t channel : loop.Channels()) {
        loop.Half(channel, 0)[0] = loop.Half(channel, 1)[0] = kMarker;
    }

    ASSERT_EQ(d.StartAudio(), 0u) << m.TakeLog();
    ASSERT_TRUE(m.mClock.RunUntil([&] { return d.SyncState() == 2; }, kLockWithin)) << m.TakeLog();
    EXPECT_EQ(d.StreamInputMask(), loop.Mask());
    EXPECT_EQ(d.StreamOutputMask(), loop.Mask());

    // From lock on, every sample.
    input = Continuity{};
    m.mUnit.TakePlaybackSamples();
    m.mClock.RunFor(kChecked);
    EXPECT_EQ(d.SyncState(), 2u);

    const uint64_t perChannel = uint64_t(rate) * kChecked / sim::kCyclesPerSecond;
    EXPECT_GE(input.mSamples, (perChannel - 2 * 256) * loop.Channels().size());
    EXPECT_EQ(input.mGaps, 0u);
    EXPECT_EQ(input.mWrongChannel, 0u);

    Continuity output;
    const sim::UnitPlaybackStream::ChannelSamples played = m.mUnit.TakePlaybackSamples();
    for (uint32_t channel = 0; channel < kOutputs; ++channel) {
        if (loop.Mask() & (1u << channel)) {
            output.Take(channel, played[channel].data(), played[channel].size());
            EXPECT_GE(played[channel].size(), perChannel - 3 * 256) << channel;
        } else {
            EXPECT_TRUE(played[channel].empty()) << channel;
        }
    }
    EXPECT_EQ(output.mGaps, 0u);
    EXPECT_EQ(output.mWrongChannel, 0u);
    EXPECT_EQ(m.mUnit.StreamFaults().Total(), 0u);

    // Unplugged and the device removed: every block, list and channel back.
    d.mAfterMove = {};
    ASSERT_EQ(d.HandleUnPlug(), 0u);
    d.FreePacketMemory();
    EXPECT_EQ(HeldByTag(m), poolBefore);
    EXPECT_EQ(m.mKernel.GetMemory().OutstandingContiguous(), contiguousBefore);
    EXPECT_EQ(m.mBus.IsochResources().AvailableBandwidth(), bandwidthBefore);
    EXPECT_EQ(m.mBus.IsochResources().AvailableChannels(), ~uint64_t(0));
    EXPECT_EQ(m.mBusDriver.Isoch().ResourceCount(), 0u);
    EXPECT_EQ(d.Outstanding(), 0);
    EXPECT_EQ(m.TakeLog().find("Failed"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Rates, StreamEndToEnd, testing::Values(44100u, 96000u),
                         [](const testing::TestParamInfo<uint32_t>& info) { return std::to_string(info.param) + "Hz"; });

} // namespace
