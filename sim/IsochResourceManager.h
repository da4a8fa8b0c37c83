#pragma once
// The bus's isochronous resource manager: the bandwidth left in each cycle and
// the 64 channels. Allocations outlive bus resets here (the simulated bus
// never makes a node reclaim them).

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>

namespace sim {

enum class IsochSpeed : uint8_t { S100, S200, S400 };

class IsochResourceManager {
public:
    // A cycle holds 4915 allocation units; one unit is one quadlet at 1600 Mbit/s.
    static constexpr uint32_t kCycleUnits = 4915;
    static constexpr uint8_t kChannelCount = 64;

    // Units for one packet of `bytesPerPacket` payload (header and gap included).
    static uint32_t UnitsFor(uint32_t bytesPerPacket, IsochSpeed speed);

    // A handle (never 0), or nothing when too little bandwidth is left.
    std::optional<uint32_t> AllocateBandwidth(uint32_t units);
    bool FreeBandwidth(uint32_t handle);
    uint32_t AvailableBandwidth() const;

    // The wanted channel, or the lowest free one when none is wanted; nothing
    // when it is taken (or all are), or out of range.
    std::optional<uint8_t> AllocateChannel(std::optional<uint8_t> wanted);
    bool FreeChannel(uint8_t channel);
    // Bit c set: channel c is free.
    uint64_t AvailableChannels() const;

private:
    mutable std::mutex mLock;
    uint32_t mAvailable = kCycleUnits;
    std::map<uint32_t, uint32_t> mBandwidth; // handle -> units
    uint32_t mNextHandle = 1;
    uint64_t mChannelsFree = ~uint64_t(0);
};

} // namespace sim
