#pragma once
// How long the rig waits on what comes once a period: the surface is scanned
// once per completed input buffer, and a stream resynchronising for the
// channels a host claimed runs some thirty completions of half A before the
// host's first period. With long periods these outlast fixed waits.

#include "busdriver/core/StreamQuantities.h"
#include "protocol/BufferSize.h"
#include "sim/VirtualClock.h"

#include <algorithm>
#include <cstdint>

namespace rig {

// A change on the surface reaches a scan within this at short periods.
inline constexpr sim::Cycles kShortestKeyHold = sim::CyclesFromMilliseconds(20);
// A resynchronisation's register writes, settling and alignment, in periods
// (each completion of half A is two periods), with room to spare.
inline constexpr uint64_t kResyncPeriods = 64;
// Periods are longest at the unit's lowest rate.
inline constexpr uint32_t kLowestRateHz = 44100;

constexpr sim::Cycles PeriodCycles(uint32_t frames, uint32_t hz)
{
    return hz == 0 ? 0 : (uint64_t(frames) * sim::kCyclesPerSecond + hz - 1) / hz;
}

// The frames a period holds at this latency index and rate, as the engine runs them.
constexpr uint32_t PeriodFramesFor(uint32_t latency, uint32_t hz)
{
    return core::ClampBufferFrames(protocol::BufferFramesForLatency(latency), hz);
}

// A person holds a key for at least two scans.
constexpr sim::Cycles KeyHold(uint32_t frames, uint32_t hz)
{
    return std::max(kShortestKeyHold, 2 * PeriodCycles(frames, hz) + sim::CyclesFromMilliseconds(1));
}

// A host waits this long for its first period.
constexpr sim::Cycles FirstPeriodWait(uint32_t frames, uint32_t hz)
{
    return kResyncPeriods * PeriodCycles(frames, hz) + sim::kCyclesPerSecond;
}

} // namespace rig
