/*
 * Maps driver time in 100 ns units onto virtual-clock cycles of kUnitsPerCycle units each, for
 * deadlines, delays, stalls and the two counters.
 */
#include "platform/kernel/Timing.h"

#include "platform/kernel/Irql.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Status.h"

namespace kernel {

namespace {

sim::Cycles CyclesRoundingUp(int64_t units)
{
    // Ceiling division: 1 or 1250 units give 1 cycle, and 1251 units give 2.
    return sim::Cycles((units + kUnitsPerCycle - 1) / kUnitsPerCycle);
}

} // namespace

sim::Cycles DeadlineFor(Kernel& kernel, int64_t timeout)
{
    const sim::Cycles now = kernel.GetClock().Now();
    if (timeout <= 0) {
        return now + CyclesRoundingUp(-timeout);
    }
    // An absolute time becomes the cycle that many units past the origin; a time at or before the
    // origin is already due, so the wait ends now.
    const int64_t since = timeout - kSystemTimeOrigin;
    return since <= 0 ? now : CyclesRoundingUp(since);
}

int32_t KeDelayExecutionThread(Kernel& kernel, const int64_t* interval)
{
    AssertBelowDispatch("KeDelayExecutionThread");
    const sim::Cycles deadline = DeadlineFor(kernel, *interval);
    // The predicate never ends the wait, so it always runs to the deadline.
    kernel.GetClock().AwaitUntil(deadline, [] { return false; });
    return STATUS_SUCCESS;
}

void KeStallExecutionProcessor(Kernel& kernel, uint32_t microseconds)
{
    sim::VirtualClock& clock = kernel.GetClock();
    const sim::Cycles deadline = clock.Now() + sim::CyclesFromMicroseconds(microseconds);
    clock.AwaitUntil(deadline, [] { return false; });
}

int64_t KeQueryPerformanceCounter(Kernel& kernel, int64_t* frequency)
{
    if (frequency != nullptr) {
        *frequency = kPerformanceFrequency;
    }
    return int64_t(kernel.GetClock().Now()) * kUnitsPerCycle;
}

int64_t KeQuerySystemTime(Kernel& kernel)
{
    return kSystemTimeOrigin + int64_t(kernel.GetClock().Now()) * kUnitsPerCycle;
}

} // namespace kernel
