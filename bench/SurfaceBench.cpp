// The surface scan's cost, as a fraction of the shortest period it runs in:
// 32 frames at 96 kHz (333 us). The counter of_period prints with an SI
// prefix (500u is 0.05 % of the period); allocations counts heap
// allocations per run and must stay 0.
//
// DecodeUnitStatus: one buffer's status with nothing changed, the gate open
// on every buffer (every call scans), so the figure is the whole scan's.
// WorstScan: protocol 2 on layout B, every button changing, every fader
// touched and moving, every encoder turning, on every scan.
#include "busdriver/core/DriverContext.h"
#include "busdriver/core/TarroBaseDevice.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <new>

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
};

void Report(benchmark::State& state, std::chrono::steady_clock::time_point start, uint64_t allocationsBefore)
{
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    const uint64_t allocations = gAllocations.load() - allocationsBefore;
    state.counters["of_period"] = elapsed.count() / double(state.iterations()) / kPeriod;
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
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        device.Decode();
    }
    Report(state, start, allocations);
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
    const auto start = std::chrono::steady_clock::now();
    for (auto _ : state) {
        device.PutWords(words[phase]);
        device.Decode();
        phase ^= 1;
    }
    Report(state, start, allocations);
}
BENCHMARK(BM_WorstScan)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
