#pragma once
// What the benchmark programs share: the thread's CPU clock beside the wall
// clock (a shared machine inflates wall time, not the CPU time a period
// costs), and the speed goals each program prints after its runs with
// "meets" or "MISSES", beside figures printed as information only.
#include <benchmark/benchmark.h>

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <string>

namespace bench {

inline double ThreadCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) * 1e-9;
}

// Wall and CPU time around a loop.
class LoopClock {
public:
    LoopClock() : mWall(std::chrono::steady_clock::now()), mCpu(ThreadCpuSeconds()) {}
    double WallSeconds() const { return std::chrono::duration<double>(std::chrono::steady_clock::now() - mWall).count(); }
    double CpuSeconds() const { return ThreadCpuSeconds() - mCpu; }

private:
    std::chrono::steady_clock::time_point mWall;
    double mCpu;
};

// of_period (wall) and of_period_cpu: one run's time as a fraction of the period.
inline void ReportOfPeriod(benchmark::State& state, const LoopClock& clock, double periodSeconds,
                           const char* counter = "of_period")
{
    const double runs = double(state.iterations()) * periodSeconds;
    state.counters[counter] = clock.WallSeconds() / runs;
    state.counters[std::string(counter) + "_cpu"] = clock.CpuSeconds() / runs;
}

// The shortest of `rounds` timings of `repeats` calls of run, in seconds a
// call: on a shared machine the shortest is the one the others disturbed least.
template <typename Run>
double ShortestSeconds(int rounds, int repeats, Run&& run)
{
    double shortest = 0;
    for (int round = 0; round < rounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (int r = 0; r < repeats; ++r) {
            run();
            benchmark::ClobberMemory();
        }
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        shortest = round == 0 ? seconds : std::min(shortest, seconds);
    }
    return shortest / repeats;
}

// A goal: the worst of the figures observed against a limit. A benchmark
// runs several times while the library settles its iteration count; each
// case's last run is the one that counts. Information has no limit: only
// its worst figure is printed.
struct Goal {
    std::string mText;
    double mLimit;
    bool mAtMost; // the figure must not exceed the limit (else: not fall below it)
    bool mJudged;
    std::map<std::string, double> mFigures; // by case
};

inline std::map<std::string, Goal>& Goals()
{
    static std::map<std::string, Goal> goals;
    return goals;
}

inline void DefineGoal(const std::string& key, const std::string& text, double limit, bool atMost)
{
    Goals().emplace(key, Goal{text, limit, atMost, true, {}});
}

inline void DefineInformation(const std::string& key, const std::string& text, bool higherIsWorse)
{
    Goals().emplace(key, Goal{text, 0, higherIsWorse, false, {}});
}

inline void Observe(const std::string& key, double figure, const std::string& where)
{
    Goals().at(key).mFigures[where] = figure;
}

inline void PrintGoals()
{
    for (const auto& [key, goal] : Goals()) {
        if (goal.mFigures.empty()) {
            std::printf("%s: %s: not run\n", goal.mJudged ? "goal" : "information", goal.mText.c_str());
            continue;
        }
        auto worst = goal.mFigures.begin();
        for (auto at = goal.mFigures.begin(); at != goal.mFigures.end(); ++at) {
            if (goal.mAtMost ? at->second > worst->second : at->second < worst->second) {
                worst = at;
            }
        }
        if (!goal.mJudged) {
            std::printf("information: %s: worst %.4g (%s)\n", goal.mText.c_str(), worst->second, worst->first.c_str());
            continue;
        }
        const bool meets = goal.mAtMost ? worst->second <= goal.mLimit : worst->second >= goal.mLimit;
        std::printf("goal: %s: worst %.4g (%s) against %.4g: %s\n", goal.mText.c_str(), worst->second,
                    worst->first.c_str(), goal.mLimit, meets ? "meets" : "MISSES");
    }
}

} // namespace bench

// A benchmark program's main that prints its goals after the runs.
#define VEXA_BENCHMARK_MAIN_WITH_GOALS()                                                                                \
    int main(int argc, char** argv)                                                                                    \
    {                                                                                                                  \
        benchmark::Initialize(&argc, argv);                                                                            \
        if (benchmark::ReportUnrecognizedArguments(argc, argv)) {                                                      \
            return 1;                                                                                                  \
        }                                                                                                              \
        benchmark::RunSpecifiedBenchmarks();                                                                           \
        bench::PrintGoals();                                                                                           \
        benchmark::Shutdown();                                                                                         \
        return 0;                                                                                                      \
    }
