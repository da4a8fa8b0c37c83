// The cost of one scheduled event, the unit every simulated second is made of.
#include "sim/VirtualClock.h"

#include <benchmark/benchmark.h>

static void BM_OneSecondOfCycleEvents(benchmark::State& state)
{
    for (auto _ : state) {
        sim::VirtualClock clock;
        uint64_t ticks = 0;
        std::function<void()> tick = [&] {
            ++ticks;
            clock.ScheduleAfter(1, tick);
        };
        clock.ScheduleAfter(1, tick);
        clock.RunFor(sim::kCyclesPerSecond);
        benchmark::DoNotOptimize(ticks);
    }
    state.SetItemsProcessed(state.iterations() * int64_t(sim::kCyclesPerSecond));
}
BENCHMARK(BM_OneSecondOfCycleEvents);

BENCHMARK_MAIN();
