// One ASIO period through the real driver library and the test host, beside
// what the machine itself gives: from the set of the period's own event to
// the host's callback and to the return of its output-ready (which packs the
// output), as fractions of the period, over 10 s of periods. Before each run
// a baseline hands a wake back and forth between two threads of one process
// through the same event stand-in and wait path, once a period, as many
// times as the run has periods; the driver's p99 over the baseline's tells
// the driver from the machine. The goals, read from the runs paced to wall
// time: the p99 within twice the baseline's, and no more late periods (wait
// time-outs counted as late) than the baseline's in the same run. p99 under
// 5 % of the period is printed beside them: a quiet machine's figure, which
// a loaded one cannot show. Free-running runs race the simulated bus, whose
// work their spans include: they are shown, not judged. The driver's time-critical thread priority is applied at the
// OS where the OS lets the process (the baseline's woken thread gets the
// same), else the clock's thread gives way, and what was applied is printed.
#include "asio/TarroAsioIds.h"
#include "busdriver/windows/TarroDeviceInterface.h"
#include "client/TarroWinDriverInterface.h"
#include "platform/kernel/Dispatcher.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Kernel.h"
#include "platform/win32/DeviceIo.h"
#include "platform/win32/Synchronization.h"
#include "platform/win32/Threads.h"
#include "platform/win32/UserProcess.h"
#include "protocol/DeviceCommands.h"
#include "protocol/ParameterRecord.h"
#include "protocol/SettingsBlock.h"
#include "protocol/Tag.h"
#include "rig/host/AsioTestHost.h"
#include "sim/Unit.h"
#include "tests/windows/driver/DriverMachine.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdio>
#include <thread>

#include <sys/resource.h>
#include <unistd.h>

namespace {

constexpr double kQuietGoal = 0.05;
constexpr double kLoadedRatio = 2.0;
constexpr uint32_t kSeconds = 10;

int64_t WallNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

void SetParameter(kernel::Kernel& kernel, uint32_t id, uint32_t value)
{
    win32::UserProcess panel(kernel);
    panel.Run([&] {
        client::TarroWinDriverInterface library;
        library.mOpenMode = 0;
        library.EnumerateDeviceInterfaces(windows::GUID_TarroDeviceInterface);
        protocol::ParameterRecord record{protocol::kTag, protocol::kFormatVersion, id, value};
        uint32_t replyLength = 0;
        library.SendCommandMain(protocol::CmdSetParameter, &record, sizeof record, 0, &replyLength);
        library.CloseAllDevices();
    });
}

struct Spread {
    double mP50 = 0;
    double mP99 = 0;
    double mMax = 0;
    uint64_t mLate = 0; // spans longer than the period
};

Spread SpreadOf(std::vector<int64_t> spans, double periodNanos)
{
    Spread spread;
    if (spans.empty()) {
        return spread;
    }
    std::sort(spans.begin(), spans.end());
    const auto at = [&](double share) {
        return double(spans[std::min(spans.size() - 1, size_t(share * double(spans.size())))]) / periodNanos;
    };
    spread.mP50 = at(0.50);
    spread.mP99 = at(0.99);
    spread.mMax = double(spans.back()) / periodNanos;
    spread.mLate = uint64_t(std::count_if(spans.begin(), spans.end(), [&](int64_t span) { return double(span) > periodNanos; }));
    return spread;
}

void PrintSpread(const char* name, const Spread& spread, size_t count)
{
    std::printf("    %-22s p50 %.4f  p99 %.4f  max %.4f of the period; %llu of %zu late (%.4f)\n", name, spread.mP50,
                spread.mP99, spread.mMax, static_cast<unsigned long long>(spread.mLate), count,
                count == 0 ? 0.0 : double(spread.mLate) / double(count));
}

// The poll time-outs of the clock's and the dispatcher's sleeps during a span.
struct PollCounts {
    uint64_t mClock;
    uint64_t mDispatcher;
};

PollCounts PollsOf(kernel::Kernel& kernel)
{
    return {kernel.GetClock().PollTimeouts(), kernel.GetDispatcher().PollTimeouts()};
}

struct Baseline {
    std::vector<int64_t> mSpans;
    std::string mPriority;
    uint64_t mTimeOuts = 0;
};

// What the baseline's two threads share; the thread procedures take it.
struct Handoff {
    win32::HANDLE mPing = nullptr;
    win32::HANDLE mPong = nullptr;
    uint32_t mCount = 0;
    int64_t mPeriodNanos = 0;
    std::vector<int64_t> mSpans;
    std::atomic<uint64_t> mTimeOuts{0};
    std::atomic<bool> mDone{false};
};

// Waits as the driver's thread does: 75 ms at a time.
void AwaitHandoff(Handoff& handoff, win32::HANDLE event)
{
    while (win32::WaitForSingleObject(event, 75) != win32::WAIT_OBJECT_0) {
        handoff.mTimeOuts.fetch_add(1);
    }
}

// Sets the ping once a period of wall time and takes the pong back.
win32::DWORD Setter(void* argument)
{
    Handoff& handoff = *static_cast<Handoff*>(argument);
    int64_t next = WallNanos();
    for (uint32_t i = 0; i < handoff.mCount; ++i) {
        next += handoff.mPeriodNanos;
        std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(next)));
        win32::SetEvent(handoff.mPing);
        AwaitHandoff(handoff, handoff.mPong);
    }
    handoff.mDone.store(true);
    return 0;
}

// Woken by the ping as the driver's thread by its period, and hands it back.
win32::DWORD Woken(void* argument)
{
    Handoff& handoff = *static_cast<Handoff*>(argument);
    for (uint32_t i = 0; i < handoff.mCount; ++i) {
        AwaitHandoff(handoff, handoff.mPing);
        handoff.mSpans.push_back(WallNanos() - kernel::TakenEventSetWallNanos());
        win32::SetEvent(handoff.mPong);
    }
    return 0;
}

Baseline RunBaseline(kernel::Kernel& kernel, uint32_t count, double periodNanos)
{
    Handoff handoff;
    handoff.mCount = count;
    handoff.mPeriodNanos = int64_t(periodNanos);
    handoff.mSpans.reserve(count);
    Baseline baseline;
    win32::UserProcess process(kernel);
    process.SetClock(&kernel.GetClock());
    process.ApplyOsPriorities(true);
    process.Run([&] {
        handoff.mPing = win32::CreateEvent(nullptr, win32::FALSE, win32::FALSE, nullptr);
        handoff.mPong = win32::CreateEvent(nullptr, win32::FALSE, win32::FALSE, nullptr);
        win32::HANDLE woken = win32::CreateThread(nullptr, 0, Woken, &handoff, 0, nullptr);
        win32::SetThreadPriority(woken, win32::THREAD_PRIORITY_TIME_CRITICAL);
        baseline.mPriority = win32::OsPriorityName(process.LastOsPriority());
        win32::HANDLE setter = win32::CreateThread(nullptr, 0, Setter, &handoff, 0, nullptr);
        // This thread drives the clock meanwhile, as the test host's does.
        kernel.GetClock().RunUntil([&] { return handoff.mDone.load(); }, sim::Cycles(1) << 50);
        win32::WaitForSingleObject(woken, win32::INFINITE);
        win32::WaitForSingleObject(setter, win32::INFINITE);
        for (win32::HANDLE handle : {woken, setter, handoff.mPing, handoff.mPong}) {
            win32::CloseHandle(handle);
        }
    });
    process.Exit();
    baseline.mSpans = std::move(handoff.mSpans);
    baseline.mTimeOuts = handoff.mTimeOuts.load();
    return baseline;
}

// Where the OS refuses the time-critical priority, the thread that drives
// the clock (the bus's work) gives way instead: a higher nice value for it,
// which any process may take. Returns what was done.
std::string LowerTheOthersIfRefused()
{
    win32::OsPriority probed = win32::OsPriority::Refused;
    std::thread probe([&] { probed = win32::ApplyOsPriority(pthread_self(), gettid(), win32::THREAD_PRIORITY_TIME_CRITICAL); });
    probe.join();
    if (probed != win32::OsPriority::Refused) {
        return "";
    }
    return setpriority(PRIO_PROCESS, id_t(gettid()), 10) == 0 ? "; the clock's thread lowered to nice 10"
                                                                : "; the clock's thread could not be lowered";
}

const char* Verdict(bool met)
{
    return met ? "meets" : "MISSES";
}

void Period(benchmark::State& state)
{
    const uint32_t rate = uint32_t(state.range(0));
    const uint32_t latencyIndex = uint32_t(state.range(1));
    const bool paced = state.range(2) != 0;
    const uint32_t frames = 32u << (latencyIndex - 1);
    const uint32_t periods = kSeconds * rate / frames;
    const double periodNanos = double(frames) * 1e9 / double(rate);
    const std::string others = LowerTheOthersIfRefused();
    for (auto _ : state) {
        sim::Unit unit{sim::MainUnitIdentity(wintest::kMainGuid)};
        wintest::DriverMachine machine;
        kernel::Kernel& kernel = machine.mMachine.Kernel();
        machine.mMachine.PlugUnit(unit);
        machine.mMachine.Clock().RunFor(sim::kCyclesPerSecond);
        SetParameter(kernel, offsetof(protocol::SettingsBlock, mLatency), latencyIndex);
        machine.mMachine.Clock().RunFor(sim::kCyclesPerSecond / 2);

        machine.mMachine.Clock().SetPacing(paced ? 1.0 : 0.0);
        const PollCounts beforeBaseline = PollsOf(kernel);
        const Baseline baseline = RunBaseline(kernel, periods, periodNanos);
        const PollCounts afterBaseline = PollsOf(kernel);

        asiohost::TestHostPlan plan;
        plan.mLibrary = VEXA_A24_PATH;
        plan.mClassId = tarroasio::CLSID_TarroAsio;
        plan.mRate = rate;
        plan.mFreeRunning = true;
        plan.mMeasure = true;
        plan.mApplyPriorities = true;
        plan.mPeriods = periods;
        asiohost::AsioTestHost host(kernel, unit);
        const asiohost::TestHostReport report = host.Run(plan);
        const PollCounts afterRun = PollsOf(kernel);
        machine.mMachine.Clock().SetPacing(0);

        uint64_t repeats = 0;
        for (const std::string& line : report.mDebugLines) {
            for (size_t at = line.find("repeat! "); at != std::string::npos; at = line.find("repeat! ", at + 1)) {
                ++repeats;
            }
        }
        std::printf("\n  %u frames at %u Hz (%.3f ms), %s: %llu periods in %u s, %llu \"repeat! \" wakes, %llu driver "
                    "time-outs%s\n",
                    frames, rate, periodNanos / 1e6,
                    paced ? "paced to wall time" : "free-running (spans include simulated-bus work; not judged)",
                    static_cast<unsigned long long>(report.mPeriods), kSeconds, static_cast<unsigned long long>(repeats),
                    static_cast<unsigned long long>(report.mTimeOuts),
                    report.Passed() ? "" : (", " + report.mFailure).c_str());
        std::printf("    thread priority: driver %s; baseline %s%s\n", report.mThreadPriority.c_str(),
                    baseline.mPriority.c_str(), others.c_str());
        std::printf("    poll time-outs: baseline clock %llu, dispatcher %llu; run clock %llu, dispatcher %llu\n",
                    static_cast<unsigned long long>(afterBaseline.mClock - beforeBaseline.mClock),
                    static_cast<unsigned long long>(afterBaseline.mDispatcher - beforeBaseline.mDispatcher),
                    static_cast<unsigned long long>(afterRun.mClock - afterBaseline.mClock),
                    static_cast<unsigned long long>(afterRun.mDispatcher - afterBaseline.mDispatcher));
        const Spread base = SpreadOf(baseline.mSpans, periodNanos);
        const Spread callback = SpreadOf(report.mWakeToCallback, periodNanos);
        const Spread ready = SpreadOf(report.mWakeToOutputReady, periodNanos);
        PrintSpread("baseline hand-off", base, baseline.mSpans.size());
        PrintSpread("wake to callback", callback, report.mWakeToCallback.size());
        PrintSpread("wake to output-ready", ready, report.mWakeToOutputReady.size());
        const double ratio = base.mP99 > 0 ? ready.mP99 / base.mP99 : 0;
        std::printf("    output-ready p99 over the baseline's: %.2f\n", ratio);
        if (paced) {
            std::printf("    goal: p99 within %.0f x the baseline's %s\n", kLoadedRatio,
                        Verdict(base.mP99 > 0 && ratio <= kLoadedRatio));
            const uint64_t late = ready.mLate + report.mTimeOuts, baseLate = base.mLate + baseline.mTimeOuts;
            std::printf("    goal: late periods no more than the baseline's (%llu against %llu) %s\n",
                        static_cast<unsigned long long>(late), static_cast<unsigned long long>(baseLate),
                        Verdict(late <= baseLate));
            std::printf("    quiet-machine figure: p99 %.4f of the period, against < %.0f %%\n", ready.mP99,
                        kQuietGoal * 100);
        }
        state.counters["p99_output_ready"] = ready.mP99;
        state.counters["p99_over_baseline"] = ratio;
        state.counters["late_share"] =
            report.mWakeToOutputReady.empty() ? 0 : double(ready.mLate) / double(report.mWakeToOutputReady.size());
    }
}

} // namespace

BENCHMARK(Period)
    ->Args({96000, 2, 1})
    ->Args({48000, 1, 1})
    ->Args({96000, 2, 0})
    ->Args({48000, 1, 0})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
