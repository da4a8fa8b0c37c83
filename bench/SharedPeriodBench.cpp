// The ASIO host's whole period on the in-process transport: the list
// completion that runs the engine, the input move into the halves, the index,
// the event, the host thread waking on it and copying its input to its
// output through its own mappings, its output-ready and the pack of the
// deferred output. Each iteration is one period; the counters p50, p99 and
// max are that time as a fraction of the period's length (frames in use /
// rate), printed with an SI prefix (20m is 2 % of the period); late is the
// share of periods whose host finished after the period's own length (its
// deadline: the next period's completion). At 96 kHz the
// engine's floor makes a 32-frame request run 64 frames; the period is the
// one in use.
#include "tests/windows/support/AsioHost.h"

#include "platform/kernel/Event.h"
#include "platform/kernel/Wait.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr sim::Cycles kLockWithin = 3 * sim::kCyclesPerSecond;
constexpr sim::Cycles kPeriodWithin = sim::kCyclesPerSecond / 10;

uint32_t* At(const wintest::HostHalves& halves, uint32_t half)
{
    return reinterpret_cast<uint32_t*>(uintptr_t(half == 0 ? halves.mHalfA : halves.mHalfB));
}

void BM_SharedPeriod(benchmark::State& state)
{
    const uint32_t frames = uint32_t(state.range(0));
    const uint32_t rate = uint32_t(state.range(1));
    wintest::WinMachine m;
    wintest::RouteFileRequests(m);
    wintest::TestVexaDevice& d = m.Device();
    if (d.AllocatePacketMemory() != 0 || d.AllocateChannelHalves() != 0 || d.HandlePlugIn() != 0) {
        state.SkipWithError("the device did not come up");
        return;
    }
    d.SetBufferFrames(frames);
    d.SetUnitSampleRate(rate);

    wintest::HostProcess host(m);
    const kernel::HANDLE file = host.Open();
    host.Command(file, protocol::CmdAsioGetInfo, nullptr, 0, 20);
    const std::vector<uint32_t> channels = {0, 1, 8, 9};
    const wintest::CommandResult created = host.CreateBuffers(file, wintest::Request(frames, channels, channels));
    const wintest::CommandResult started = host.Start(file, host.CreateEvent());
    kernel::Event* event = d.AsioEvent();
    if (!kernel::NT_SUCCESS(created.mStatus) || !kernel::NT_SUCCESS(started.mStatus) || event == nullptr ||
        d.StartAudio() != 0 || !m.mClock.RunUntil([&] { return d.SyncState() == 2; }, kLockWithin)) {
        state.SkipWithError("the host did not stream");
        return;
    }
    const auto inputs = host.Inputs(created, uint32_t(channels.size()));
    const auto outputs = host.Outputs(created, uint32_t(channels.size()));
    const auto* index = reinterpret_cast<const volatile uint8_t*>(uintptr_t(host.Word(started)));
    const uint32_t inUse = d.BufferFramesInUse();

    // The completion that runs the engine is the last pairing before the move.
    Clock::rep pairing = 0;
    std::atomic<Clock::rep> completion{0};
    d.mOnPairing = [&](uint32_t) { pairing = Clock::now().time_since_epoch().count(); };
    d.mAfterMove = [&](uint32_t) { completion.store(pairing); };

    std::atomic<bool> stop{false};
    std::atomic<Clock::rep> done{0};
    std::thread hostThread([&] {
        for (;;) {
            kernel::KeWaitForSingleObject(event, nullptr);
            if (stop.load()) {
                return;
            }
            const uint32_t half = *index;
            for (size_t i = 0; i < inputs.size(); ++i) {
                std::memcpy(At(outputs[i], half), At(inputs[i], half), inUse * 4);
            }
            host.Command(file, protocol::CmdAsioOutputReady, nullptr, 0, 0);
            done.store(Clock::now().time_since_epoch().count());
        }
    });

    std::vector<double> fractions;
    const double periodNs = 1e9 * inUse / rate;
    for (auto _ : state) {
        done.store(0);
        const uint64_t sets = event->SetCount();
        if (!m.mClock.RunUntil([&] { return event->SetCount() > sets; }, kPeriodWithin)) {
            state.SkipWithError("no period");
            break;
        }
        Clock::rep finished;
        while ((finished = done.load()) == 0) {
            std::this_thread::yield();
        }
        fractions.push_back(double(finished - completion.load()) / periodNs);
    }
    stop.store(true);
    kernel::KeSetEvent(event, 0, false);
    hostThread.join();
    d.mOnPairing = {};
    d.mAfterMove = {};
    d.HandleUnPlug();
    host.End();
    d.FreeChannelHalves();
    d.FreePacketMemory();

    if (!fractions.empty()) {
        std::sort(fractions.begin(), fractions.end());
        state.counters["p50"] = fractions[fractions.size() / 2];
        state.counters["p99"] = fractions[std::min(fractions.size() - 1, fractions.size() * 99 / 100)];
        state.counters["max"] = fractions.back();
        const auto late = std::count_if(fractions.begin(), fractions.end(), [](double f) { return f > 1.0; });
        state.counters["late"] = double(late) / double(fractions.size());
        state.counters["frames"] = inUse;
    }
}
BENCHMARK(BM_SharedPeriod)->Args({32, 96000})->Args({64, 48000})->Iterations(2000)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
