#pragma once
// The unit's playback side (host to unit): takes the host's packet of each
// cycle, checks its CIP header, DBS, length and DBC continuity, counts every
// fault, and keeps the samples per output channel for the test to take. A
// packet with DBS 0 carries no frames and restarts the DBC check at the next
// data packet: the host's empty packets do not advance its counter while its
// header-only packets (no output enabled) do, and the two look the same.

#include "sim/StreamPacketFormat.h"
#include "sim/UnitStreamFaults.h"
#include "sim/VirtualClock.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace sim {

class UnitPlaybackStream {
public:
    using ChannelSamples = std::array<std::vector<uint32_t>, kStreamChannels>;

    // Samples kept per channel until taken; the rest are dropped and counted.
    static constexpr size_t kDefaultCaptureLimit = size_t(1) << 18;

    // The stream was switched on or off: no continuity across it.
    void Restart();
    void OnPacket(Cycles cycle, const uint8_t* data, size_t length, uint32_t outputMask, UnitStreamFaults& faults);

    ChannelSamples TakeSamples();
    void SetCaptureLimit(size_t samples) { mCaptureLimit = samples; }
    uint64_t FramesReceived() const { return mFrames; }
    uint64_t PacketsReceived() const { return mPackets; }
    uint64_t SamplesDropped() const { return mDropped; }

private:
    void Capture(const uint8_t* blocks, uint32_t frames, uint32_t outputMask);

    std::optional<Cycles> mLastCycle;
    std::optional<uint8_t> mExpectedDbc;
    ChannelSamples mSamples;
    size_t mCaptureLimit = kDefaultCaptureLimit;
    uint64_t mFrames = 0;
    uint64_t mPackets = 0;
    uint64_t mDropped = 0;
};

} // namespace sim
