#pragma once
// The bus cycle-time register: seconds in bits 25-31 (0-127), the cycle count
// in bits 12-24 (0-7999), the offset within the cycle in bits 0-11. The virtual
// clock counts whole cycles, so the offset it yields is always 0.

#include "sim/VirtualClock.h"

#include <cstdint>

namespace sim {

inline constexpr uint32_t kCycleTimeSecondsShift = 25;
inline constexpr uint32_t kCycleTimeCycleShift = 12;
inline constexpr uint32_t kCycleTimeCycleMask = 0x1FFF;
inline constexpr uint32_t kCycleTimeOffsetMask = 0xFFF;
inline constexpr uint32_t kCycleTimeSecondsWrap = 128;

constexpr uint32_t PackCycleTime(uint32_t seconds, uint32_t cycle, uint32_t offset)
{
    return (seconds % kCycleTimeSecondsWrap) << kCycleTimeSecondsShift | (cycle & kCycleTimeCycleMask) << kCycleTimeCycleShift |
           (offset & kCycleTimeOffsetMask);
}

constexpr uint32_t CycleTimeSeconds(uint32_t cycleTime) { return cycleTime >> kCycleTimeSecondsShift; }
constexpr uint32_t CycleTimeCycle(uint32_t cycleTime) { return (cycleTime >> kCycleTimeCycleShift) & kCycleTimeCycleMask; }

constexpr uint32_t CycleTimeAt(Cycles now)
{
    return PackCycleTime(uint32_t((now / kCyclesPerSecond) % kCycleTimeSecondsWrap), uint32_t(now % kCyclesPerSecond), 0);
}

// Cycles from `now` until the cycle named by `cycleTime` (its offset ignored).
// The register wraps every 128 s; a target more than half a wrap ahead counts
// as already passed and gives 0.
constexpr Cycles CyclesUntil(Cycles now, uint32_t cycleTime)
{
    constexpr Cycles wrap = Cycles(kCycleTimeSecondsWrap) * kCyclesPerSecond;
    const Cycles target = Cycles(CycleTimeSeconds(cycleTime)) * kCyclesPerSecond + CycleTimeCycle(cycleTime) % kCyclesPerSecond;
    const Cycles delta = (target + wrap - now % wrap) % wrap;
    return delta > wrap / 2 ? 0 : delta;
}

} // namespace sim
