#pragma once
// A plugged-in main unit ready to stream: its rate as the unit reports it at
// plug-in, the requested buffer size, the channels, the unit's clock offset.

#include "tests/core/support/CoreMachine.h"
#include "tests/core/support/StreamHarness.h"

#include "busdriver/core/StreamQuantities.h"
#include "protocol/RateClock.h"
#include "protocol/UnitRegisters.h"
#include "protocol/ValueCodes.h"

#include <gtest/gtest.h>

#include <optional>

namespace coretest {

struct StreamSetup {
    uint32_t mRate = 48000;
    uint32_t mFrames = 256;
    uint32_t mInputMask = 0x3FF;
    uint32_t mOutputMask = 0xF;
    int32_t mPpm = 0;
};

// How long a start may take to lock: the platform's start delay, the
// resynchronisation's start, arm and 24 settling completions of half A with
// room to spare, then the alignment and the two completions that step into
// lock (32 buffer pairs in all), and the 512 packets that make the rate known.
inline sim::Cycles LockBound(uint32_t rate, uint32_t frames)
{
    const uint32_t inUse = core::ClampBufferFrames(frames, rate);
    const uint32_t pair = 2 * core::PacketsForFrames(inUse, rate, inUse, rate);
    return HostIsochStreams::kStartDelay + std::max<sim::Cycles>(32 * pair, 512 + 4 * pair) + 1024;
}

// The cycles that `buffers` buffers take at the nominal rate.
inline sim::Cycles BufferCycles(uint32_t rate, uint32_t frames, uint32_t buffers)
{
    return sim::Cycles(buffers) * core::ClampBufferFrames(frames, rate) * sim::kCyclesPerSecond / rate + 1;
}

struct StreamingMain {
    // Without an identity, a main unit as it leaves the factory.
    explicit StreamingMain(const StreamSetup& setup, const std::optional<sim::UnitIdentity>& identity = std::nullopt)
        : device(identity ? machine.AddUnit(*identity) : machine.AddMainUnit()),
          harness(machine.mClock, device), mSetup(setup)
    {
        unit().SetRegister(protocol::kRegRateClock, protocol::RateClockValue(protocol::kClockInternal, setup.mRate));
        unit().SetStreamPpm(setup.mPpm);
        EXPECT_EQ(device.HandlePlugIn(), 0u);
        device.SetBufferFrames(setup.mFrames);
        harness.UseChannels(setup.mInputMask, setup.mOutputMask);
        EXPECT_EQ(device.StartAudio(), 0u);
    }

    sim::Unit& unit() { return device.SimUnit(); }
    sim::VirtualClock& clock() { return machine.mClock; }
    bool Locked() const { return device.Status().mSyncLock != 0 && !device.IsStreamBroken(); }

    // Runs `buffers` buffers from a fresh start of the checks and expects
    // every sample in both directions to have moved without a gap.
    void ExpectCleanStreaming(uint32_t buffers)
    {
        harness.Rebase();
        const uint32_t frames = device.BufferFramesInUse();
        clock().RunFor(BufferCycles(mSetup.mRate, frames, buffers));
        const InputCheck input = harness.Input();
        const OutputCheck output = harness.TakeOutput();
        EXPECT_TRUE(Locked());
        EXPECT_GE(input.mBuffers, buffers - 1);
        EXPECT_EQ(input.mGaps, 0u);
        EXPECT_EQ(input.mStatusMismatches, 0u);
        EXPECT_EQ(output.mGaps, 0u);
        // What went out is what was moved, give or take the buffers in flight.
        const uint64_t outputs = uint64_t(std::popcount(device.OutputMask()));
        EXPECT_GE(output.mSamples + 3 * frames * outputs, input.mFrames * outputs);
        EXPECT_LE(output.mSamples, (input.mFrames + 3 * frames) * outputs);
        EXPECT_EQ(unit().StreamFaults().Total(), 0u);
        EXPECT_EQ(device.Streams().MissedCycles(), 0u) << "the engine was late";
    }

    CoreMachine machine;
    TestPlatformDevice& device;
    StreamHarness harness;
    StreamSetup mSetup;
};

} // namespace coretest
