#pragma once
// Time as drivers see it, all derived from the virtual clock: relative delays
// and time-outs in 100 ns units, busy-wait stalls, the performance counter and
// the system time.

#include "sim/VirtualClock.h"

#include <cstdint>

namespace kernel {

class Kernel;

inline constexpr int64_t kUnitsPerCycle = 1250; // 125 us in 100 ns units
inline constexpr int64_t kPerformanceFrequency = 10'000'000;
// System time of cycle 0 (100 ns units since 1601): 1 January 2024.
inline constexpr int64_t kSystemTimeOrigin = 133'485'408'000'000'000;

// The cycle at which a time-out (negative relative, positive absolute) ends;
// partial cycles round up, so a wait never ends early.
sim::Cycles DeadlineFor(Kernel& kernel, int64_t timeout);

// Waits for `interval` (negative: relative; positive: absolute system time).
// Below DISPATCH_LEVEL only. Always STATUS_SUCCESS.
int32_t KeDelayExecutionThread(Kernel& kernel, const int64_t* interval);
// A busy wait: the clock advances by the time given and the bus events due in
// it run on this thread, at any IRQL.
void KeStallExecutionProcessor(Kernel& kernel, uint32_t microseconds);
// The counter runs at kPerformanceFrequency; `frequency` may be null.
int64_t KeQueryPerformanceCounter(Kernel& kernel, int64_t* frequency);
int64_t KeQuerySystemTime(Kernel& kernel);

} // namespace kernel
