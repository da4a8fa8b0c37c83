// One ASIO period through the real driver library and the test host: from
// the bus driver setting the period's event to the host's callback, and to
// the return of its output-ready (which packs the output), as fractions of
// the period. The goal: p99 under a tenth of the smallest period. The
// driver's thread runs at the OS's normal priority here (priorities are
// recorded, not applied).
#include "asio/TarroAsioIds.h"
#include "busdriver/windows/TarroDeviceInterface.h"
#include "client/TarroWinDriverInterface.h"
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
#include <cstddef>
#include <cstdio>

namespace {

constexpr double kGoal = 0.10;
constexpr uint32_t kSeconds = 2;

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

double Percentile(std::vector<int64_t> spans, double share)
{
    if (spans.empty()) {
        return 0;
    }
    std::sort(spans.begin(), spans.end());
    return double(spans[std::min(spans.size() - 1, size_t(share * double(spans.size())))]);
}

void Report(const char* name, const std::vector<int64_t>& spans, double periodNanos)
{
    const double p50 = Percentile(spans, 0.50) / periodNanos;
    const double p99 = Percentile(spans, 0.99) / periodNanos;
    const double max = spans.empty() ? 0 : double(*std::max_element(spans.begin(), spans.end())) / periodNanos;
    const double late = spans.empty() ? 0
                                      : double(std::count_if(spans.begin(), spans.end(),
                                                             [&](int64_t span) { return double(span) > periodNanos; })) /
                                            double(spans.size());
    std::printf("    %-22s p50 %.4f  p99 %.4f  max %.4f of the period; p99 %s the goal of %.2f; %.4f late\n", name, p50, p99,
                max, p99 < kGoal ? "meets" : "MISSES", kGoal, late);
}

void Period(benchmark::State& state)
{
    const uint32_t rate = uint32_t(state.range(0));
    const uint32_t latencyIndex = uint32_t(state.range(1));
    const bool paced = state.range(2) != 0;
    for (auto _ : state) {
        sim::Unit unit{sim::MainUnitIdentity(wintest::kMainGuid)};
        wintest::DriverMachine machine;
        machine.mMachine.PlugUnit(unit);
        machine.mMachine.Clock().RunFor(sim::kCyclesPerSecond);
        SetParameter(machine.mMachine.Kernel(), offsetof(protocol::SettingsBlock, mLatency), latencyIndex);
        machine.mMachine.Clock().RunFor(sim::kCyclesPerSecond / 2);

        asiohost::TestHostPlan plan;
        plan.mLibrary = VEXA_A24_PATH;
        plan.mClassId = tarroasio::CLSID_TarroAsio;
        plan.mRate = rate;
        plan.mFreeRunning = true;
        plan.mMeasure = true;
        const uint32_t frames = 32u << (latencyIndex - 1);
        plan.mPeriods = kSeconds * rate / frames;
        machine.mMachine.Clock().SetPacing(paced ? 1.0 : 0.0);
        asiohost::AsioTestHost host(machine.mMachine.Kernel(), unit);
        const asiohost::TestHostReport report = host.Run(plan);
        machine.mMachine.Clock().SetPacing(0);

        const double periodNanos = double(report.mBufferSize) * 1e9 / double(rate);
        uint64_t repeats = 0;
        for (const std::string& line : report.mDebugLines) {
            for (size_t at = line.find("repeat! "); at != std::string::npos; at = line.find("repeat! ", at + 1)) {
                ++repeats;
            }
        }
        std::printf("\n  %u frames at %u Hz (%.3f ms), %s, normal thread priority: %llu periods, %llu \"repeat! \" wakes%s\n",
                    report.mBufferSize, rate, periodNanos / 1e6, paced ? "paced to wall time" : "free-running",
                    static_cast<unsigned long long>(report.mPeriods), static_cast<unsigned long long>(repeats),
                    report.Passed() ? "" : (", " + report.mFailure).c_str());
        Report("wake to callback", report.mWakeToCallback, periodNanos);
        Report("wake to output-ready", report.mWakeToOutputReady, periodNanos);
        state.counters["p99_output_ready"] = Percentile(report.mWakeToOutputReady, 0.99) / periodNanos;
    }
}

} // namespace

BENCHMARK(Period)
    ->Args({48000, 1, 0})
    ->Args({96000, 2, 0})
    ->Args({48000, 1, 1})
    ->Args({96000, 2, 1})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
