// The surface scan's cost, as a fraction of the shortest period it runs in:
// 32 frames at 96 kHz (333 us). The counters of_period (wall time) and
// of_period_cpu (the thread's CPU time) print with an SI prefix (500u is
// 0.05 % of the period); allocations counts heap allocations per run and
// must stay 0. The goal: the worst scan's CPU time under 2 % of the period.
//
// DecodeUnitStatus: one buffer's status with nothing changed, the gate open
// on every buffer (every call scans), so the figure is the whole scan's.
// WorstScan: protocol 2 on layout B, every button changing, every fader
// touched and moving, every encoder turning, on every scan.
//
// The host's side, as a fraction of the 960 us a three-byte message takes on
// a MIDI 1.0 cable (of_message): HostMidiNativeStream, per event of a
// recorded native session (a 110-character display write, every LED command,
// nine fader pairs), and the same for a Mackie Control and a HUI host's
// sessions; RefreshLedStates with nothing changed.
#include "busdriver/core/DriverContext.h"
#include "busdriver/core/SurfaceLeds.h"
#include "busdriver/core/TarroBaseDevice.h"
#include "tests/core/support/HostMidiStream.h"
#include "bench/BenchGoals.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

namespace {

std::atomic<uint64_t> gAllocations{0};

} // namespace

// Counting replacements of the global allocation functions; GCC takes the
// malloc inside for a mismatch with the delete it inlines.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void* operator new(std::size_t size)
{
    gAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

constexpr uint32_t kFrames = 32;
constexpr double kPeriod = 32.0 / 96000.0;

class SurfaceBenchDevice : public core::TarroBaseDevice {
public:
    SurfaceBenchDevice(core::DriverContext& driver, core::SurfaceLayout layout, uint8_t mode) : TarroBaseDevice(driver)
    {
        ResetSurface(layout);
        FillSurfaceCallbacks();
        core::SetSurfaceMode(mSurface, mode);
        mEngineFrames = kFrames;
        mMeasuredRate = 0; // every buffer scans
        for (uint32_t f = 0; f < kFrames; ++f) {
            mStatusIndex[f] = f;
        }
    }

    // Frame f carries word f: words 0-31 of the table, the surface's first.
    void PutWords(const uint32_t (&words)[16])
    {
        for (uint32_t w = 0; w < 16; ++w) {
            mStatusValue[w] = words[w];
        }
    }
    void Decode() { DecodeUnitStatus(); }
    void Host(core::MIDIEvent event) { HandleHostMidi(event); }
    void Refresh()
    {
        WithSurface([&] { core::RefreshLedStates(mSurface); });
    }
};

constexpr double kMidiMessage = 960e-6;

void ReportPer(benchmark::State& state, std::chrono::steady_clock::time_point start, uint64_t allocationsBefore,
               double units, double budget, const char* counter)
{
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const uint64_t allocations = gAllocations.load() - allocationsBefore;
    state.counters[counter] = elapsed.count() / (double(state.iterations()) * units) / budget;
    state.counters["allocations"] = double(allocations) / double(state.iterations());
    if (allocations != 0) {
        state.SkipWithError("the host's MIDI allocated");
    }
}

void Report(benchmark::State& state, const bench::LoopClock& clock, uint64_t allocationsBefore)
{
    const uint64_t allocations = gAllocations.load() - allocationsBefore;
    bench::ReportOfPeriod(state, clock, kPeriod);
    state.counters["allocations"] = double(allocations) / double(state.iterations());
    if (allocations != 0) {
        state.SkipWithError("the scan allocated");
    }
}

void BM_DecodeUnitStatusUnchanged(benchmark::State& state)
{
    core::DriverContext driver;
    SurfaceBenchDevice device(driver, core::SurfaceLayout::B, core::kModeMackie);
    uint32_t words[16] = {};
    for (uint32_t w = 0; w < 16; ++w) {
        words[w] = w >= 5 && w < 10 ? 0xFFFFFFFF : 0x01000100; // at rest
    }
    device.PutWords(words);
    device.Decode();
    const uint64_t allocations = gAllocations.load();
    const bench::LoopClock clock;
    for (auto _ : state) {
        device.Decode();
    }
    Report(state, clock, allocations);
}
BENCHMARK(BM_DecodeUnitStatusUnchanged)->Unit(benchmark::kNanosecond);

void BM_WorstScan(benchmark::State& state)
{
    core::DriverContext driver;
    SurfaceBenchDevice device(driver, core::SurfaceLayout::B, core::kModeMackie);
    uint32_t words[2][16] = {};
    for (uint32_t phase = 0; phase < 2; ++phase) {
        for (uint32_t w = 0; w < 5; ++w) {
            words[phase][w] = phase == 0 ? 0x00640064 : 0x03840384; // positions 100 and 900
        }
        words[phase][5] = phase == 0 ? 0x00000064 : 0x00000384; // field 11: every fader touched
        for (uint32_t w = 6; w < 10; ++w) {
            words[phase][w] = phase == 0 ? 0x00000000 : 0xFFFFFFFF; // every button pressed, then released
        }
        for (uint32_t w = 10; w < 16; ++w) {
            words[phase][w] = phase == 0 ? 0x10001000 : 0x10031003; // every encoder turns by 3
        }
    }
    device.PutWords(words[1]);
    device.Decode();
    uint32_t phase = 0;
    const uint64_t allocations = gAllocations.load();
    const bench::LoopClock clock;
    for (auto _ : state) {
        device.PutWords(words[phase]);
        device.Decode();
        phase ^= 1;
    }
    Report(state, clock, allocations);
    bench::Observe("worst scan", state.counters["of_period_cpu"], "layout B, protocol 2, CPU time");
}
BENCHMARK(BM_WorstScan)->Unit(benchmark::kMicrosecond);

const bool kGoals =
    (bench::DefineGoal("worst scan", "the worst surface scan under 2 % of the 333 us period (of_period_cpu)", 0.02,
                       true),
     true);

// A host's native session, packed as its MIDI port sends it.
std::vector<core::MIDIEvent> NativeSession()
{
    std::string hex = "F0 7D 56 58 05 00";
    for (uint32_t i = 0; i < 110; ++i) {
        hex += " 41";
    }
    hex += " F7";
    for (const char* command : {"01 13 01", "02 01 01", "03 02 01", "04 03 01", "07 01", "08 01", "09 01", "0A 01",
                                "0B 01", "0C 01", "0E 04 01", "0E 7C 01", "10", "13 05 01", "14 01", "15 01", "16",
                                "17", "20 01", "21 01", "22 01"}) {
        hex += std::string(" F0 7D 56 58 ") + command + " F7";
    }
    for (const char* pair : {"BF 4F 40 BF 5F 70", "BF 41 40 BF 51 70", "BF 42 40 BF 52 70", "BF 43 40 BF 53 70",
                             "BF 44 40 BF 54 70", "BF 45 40 BF 55 70", "BF 46 40 BF 56 70", "BF 47 40 BF 57 70",
                             "BF 4B 40 BF 5B 70"}) {
        hex += std::string(" ") + pair;
    }
    return coretest::PackHostMidi(hex);
}

void BM_HostMidiNativeStream(benchmark::State& state)
{
    core::DriverContext driver;
    SurfaceBenchDevice device(driver, core::SurfaceLayout::A, core::kModeNative);
    const std::vector<core::MIDIEvent> session = NativeSession();
    const uint64_t allocations = gAllocations.load();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (const core::MIDIEvent event : session) {
            device.Host(event);
        }
    }
    ReportPer(state, start, allocations, double(session.size()), kMidiMessage, "of_message");
}
BENCHMARK(BM_HostMidiNativeStream)->Unit(benchmark::kMicrosecond);

// A Mackie Control host's refresh: both display lines, 32 LED notes, nine
// pitch bends.
std::vector<core::MIDIEvent> MackieSession()
{
    std::string hex = "F0 00 00 66 14 12 00";
    for (uint32_t i = 0; i < 112; ++i) {
        hex += " 41";
    }
    hex += " F7";
    for (uint32_t note = 0; note < 32; ++note) {
        char item[16];
        std::snprintf(item, sizeof item, " 90 %02X 7F", note);
        hex += item;
    }
    for (uint32_t fader = 0; fader < 9; ++fader) {
        char item[16];
        std::snprintf(item, sizeof item, " E%X 70 40", fader);
        hex += item;
    }
    return coretest::PackHostMidi(hex);
}

// A HUI host's refresh: eight display zones, the zone and port LEDs of every
// strip, eight fader pairs.
std::vector<core::MIDIEvent> HuiSession()
{
    std::string hex = "F0 00 00 66 05 00 12";
    for (uint32_t zone = 0; zone < 8; ++zone) {
        char item[8];
        std::snprintf(item, sizeof item, " %02X", zone);
        hex += item;
        for (uint32_t i = 0; i < 10; ++i) {
            hex += " 41";
        }
    }
    hex += " F7";
    for (uint32_t zone = 0; zone < 8; ++zone) {
        for (const uint32_t port : {1u, 2u, 3u, 7u}) {
            char item[32];
            std::snprintf(item, sizeof item, " B0 0C %02X B0 2C %02X", zone, 0x40 | port);
            hex += item;
        }
        char pair[32];
        std::snprintf(pair, sizeof pair, " B0 %02X 40 B0 %02X 70", zone, 0x20 + zone);
        hex += pair;
    }
    return coretest::PackHostMidi(hex);
}

void HostStream(benchmark::State& state, uint8_t mode, const std::vector<core::MIDIEvent>& session)
{
    core::DriverContext driver;
    SurfaceBenchDevice device(driver, core::SurfaceLayout::B, mode);
    const uint64_t allocations = gAllocations.load();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        for (const core::MIDIEvent event : session) {
            device.Host(event);
        }
    }
    ReportPer(state, start, allocations, double(session.size()), kMidiMessage, "of_message");
}

void BM_HostMidiMackieStream(benchmark::State& state) { HostStream(state, core::kModeMackie, MackieSession()); }
BENCHMARK(BM_HostMidiMackieStream)->Unit(benchmark::kMicrosecond);

void BM_HostMidiHuiStream(benchmark::State& state) { HostStream(state, core::kModeHui, HuiSession()); }
BENCHMARK(BM_HostMidiHuiStream)->Unit(benchmark::kMicrosecond);

void BM_RefreshLedStatesUnchanged(benchmark::State& state)
{
    core::DriverContext driver;
    SurfaceBenchDevice device(driver, core::SurfaceLayout::A, core::kModeNative);
    device.Refresh();
    const uint64_t allocations = gAllocations.load();
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        device.Refresh();
    }
    ReportPer(state, start, allocations, 1, kMidiMessage, "of_message");
}
BENCHMARK(BM_RefreshLedStatesUnchanged)->Unit(benchmark::kNanosecond);

} // namespace

VEXA_BENCHMARK_MAIN_WITH_GOALS()
