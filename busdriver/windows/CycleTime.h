#pragma once
// The bus cycle time as the isochronous requests carry it: the seconds count
// in bits 25-31 (0-127), the cycle count in bits 12-24 (0-7999), the offset
// within the cycle in bits 0-11.

#include <cstdint>

namespace windows {

inline constexpr uint32_t kCyclesPerBusSecond = 8000;
inline constexpr uint32_t kCycleTimeOffsetBits = 0xFFF;

constexpr uint32_t CycleTimeSeconds(uint32_t cycleTime) { return cycleTime >> 25; }
constexpr uint32_t CycleTimeCycles(uint32_t cycleTime) { return (cycleTime >> 12) & 0x1FFF; }

// n cycles later: whole seconds carry into the seconds count, which wraps
// at 128; the offset stays.
constexpr uint32_t AddCycles(uint32_t cycleTime, uint32_t n)
{
    const uint64_t cycles = uint64_t(CycleTimeCycles(cycleTime)) + n;
    const uint32_t seconds = uint32_t((CycleTimeSeconds(cycleTime) + cycles / kCyclesPerBusSecond) % 128);
    return seconds << 25 | uint32_t(cycles % kCyclesPerBusSecond) << 12 | (cycleTime & kCycleTimeOffsetBits);
}

// A start time that the bus has already passed: the register's difference,
// taken as signed, is above 0 (the wrap at 128 s is then no concern).
constexpr bool CycleTimePassed(uint32_t now, uint32_t start) { return int32_t(now - start) > 0; }
// The bus is in cycle `at` or later.
constexpr bool CycleTimeReached(uint32_t now, uint32_t at) { return int32_t(now - at) >= 0; }

} // namespace windows
