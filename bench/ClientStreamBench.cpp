// One WDM period of the client stream engine. BM_WdmRender and BM_WdmCapture
// convert one stereo stream of 16, 24 or 32 bits for 32, 256 or 2048 frames,
// inside the ring or across its end (and, for render, into outputs it holds
// alone or mixes into), with the chosen set of conversions; the counter
// x_memcpy is the period's time over that of memcpy moving the period's ring
// bytes, and speed_of_memcpy its inverse. That copy takes, repeat by repeat,
// the bytes the stream's next period covers, from where the engine's offset
// stands and advancing as it does, in pieces that stop at the ring's end and
// go on from its start, out of (render) or into (capture) a buffer of the
// size of the channel halves the period fills or empties. Both are the
// fastest of the runs' rounds of many repeats (one copy of a few kilobytes is
// over before the clock has read itself), taken in turn. The goal: at 2048
// frames every case at 1/10 of memcpy's speed or better. BM_WdmPackageLoad is
// the WDM audio driver's full load (render on 0 and 8, capture on 0-3 and 8)
// at the smallest period, 64 frames at 96 kHz; of_period (wall time) and
// of_period_cpu (the thread's CPU time) are its time as a fraction of the
// period's length.
#include "busdriver/windows/ClientStreamConversionSets.h"
#include "busdriver/windows/ClientStreamEngine.h"
#include "tests/windows/support/StreamEngineDevice.h"
#include "bench/BenchGoals.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace protocol;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kRingBytes = 131072;

StreamFormatCode Width(int64_t bits)
{
    return bits == 16 ? STREAM_16BIT : bits == 24 ? STREAM_24BIT : STREAM_32BIT;
}

// A ring under half a period: every period runs across its end.
uint32_t AcrossRingBytes(uint32_t periodBytes)
{
    uint32_t bytes = 16;
    while (bytes * 4 <= periodBytes) {
        bytes *= 2;
    }
    return bytes;
}

struct Engine {
    explicit Engine(uint32_t frames)
    {
        device.mPeriod = frames;
        engine.Init();
    }
    void Run(uint32_t index, bool capture, StreamFormatCode format, std::vector<uint8_t>& ring)
    {
        engine.SetStreamBuffer(index, capture, ring.data(), uint32_t(ring.size()));
        engine.SetStreamFormat(index, format | (capture ? STREAM_CAPTURE : 0));
        engine.SetStreamState(index, capture, STREAM_RUN);
    }
    wintest::StreamEngineDevice device;
    windows::ClientStreamEngine engine{device};
};

// Seconds per call of `run`, the fastest of the rounds: a round repeats it
// until the clock's own cost no longer counts.
template <typename F>
double PerCall(uint32_t repeats, F&& run)
{
    const auto start = Clock::now();
    for (uint32_t r = 0; r < repeats; ++r) {
        run();
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / repeats;
}

// A plain copy of the bytes one period of a stream converts, period by period.
class RingCopy {
public:
    RingCopy(std::vector<uint8_t>& ring, uint32_t offset, uint32_t periodBytes, uint32_t sideBytes, bool capture)
        : mRing(ring), mAt(offset), mPeriodBytes(periodBytes), mSide(sideBytes, 1), mCapture(capture)
    {
    }
    void Period()
    {
        const uint32_t size = uint32_t(mRing.size());
        for (uint32_t done = 0; done < mPeriodBytes;) {
            const uint32_t piece = std::min(mPeriodBytes - done, size - mAt);
            if (mCapture) {
                std::memcpy(mRing.data() + mAt, mSide.data() + done, piece);
            } else {
                std::memcpy(mSide.data() + done, mRing.data() + mAt, piece);
            }
            done += piece;
            mAt = (mAt + piece) & (size - 1);
        }
        benchmark::DoNotOptimize(mSide.data());
        benchmark::DoNotOptimize(mRing.data());
        benchmark::ClobberMemory();
    }

private:
    std::vector<uint8_t>& mRing;
    uint32_t mAt;
    uint32_t mPeriodBytes;
    std::vector<uint8_t> mSide;
    bool mCapture;
};

// The stream a period converts: its ring and the bytes it takes of it.
struct Stream {
    std::vector<uint8_t>& mRing;
    bool mCapture;
    uint32_t mIndex;
    uint32_t mPeriodBytes;
    uint32_t mHalvesBytes; // of its channels' halves in one period
};

Stream StereoStream(std::vector<uint8_t>& ring, bool capture, uint32_t index, StreamFormatCode format, uint32_t frames)
{
    return {ring, capture, index, frames * StreamFrameBytes(format), frames * 2 * uint32_t(sizeof(uint32_t))};
}

// The period against a copy of the ring bytes it converts.
void Measure(benchmark::State& state, const char* what, Engine& e, uint64_t exclusive, uint64_t shared,
             const Stream& stream)
{
    const uint32_t bytes = stream.mPeriodBytes;
    // Past the warm-up.
    for (int i = 0; i < 4; ++i) {
        e.engine.ProcessWdmPeriod(0, exclusive, shared);
    }
    const uint32_t repeats = std::max<uint32_t>(2, (256 * 1024) / bytes);
    RingCopy copier(stream.mRing,
                    stream.mCapture ? e.engine.CaptureOffset(stream.mIndex) : e.engine.RenderOffset(stream.mIndex),
                    bytes, stream.mHalvesBytes, stream.mCapture);
    double engineTime = 1e9;
    double copyTime = 1e9;
    uint32_t half = 0;
    for (auto _ : state) {
        const double period = PerCall(repeats, [&] {
            e.engine.ProcessWdmPeriod(half, exclusive, shared);
            half ^= 1;
        });
        const double copy = PerCall(repeats, [&] { copier.Period(); });
        engineTime = std::min(engineTime, period);
        copyTime = std::min(copyTime, copy);
        state.SetIterationTime(period * repeats);
    }
    state.counters["x_memcpy"] = engineTime / copyTime;
    state.counters["speed_of_memcpy"] = copyTime / engineTime;
    if (state.range(1) == 2048) {
        bench::Observe("conversions", copyTime / engineTime,
                       std::string(what) + " " + std::to_string(state.range(0)) + " bits, case " +
                           std::to_string(state.range(2)));
    }
}

void BM_WdmRender(benchmark::State& state)
{
    const uint32_t frames = uint32_t(state.range(1));
    const StreamFormatCode format = Width(state.range(0)) | 2;
    const bool mixed = state.range(2) == 1;
    const bool across = state.range(2) == 2;
    Engine e(frames);
    const uint32_t frameBytes = StreamFrameBytes(format);
    const uint32_t ringBytes = across ? AcrossRingBytes(frames * frameBytes) : kRingBytes;
    std::vector<uint8_t> ring(ringBytes, 0x11);
    e.Run(0, false, format, ring);
    Measure(state, "render", e, mixed ? 0 : 0x3, mixed ? 0x3 : 0, StereoStream(ring, false, 0, format, frames));
}

void BM_WdmCapture(benchmark::State& state)
{
    const uint32_t frames = uint32_t(state.range(1));
    const StreamFormatCode format = Width(state.range(0)) | 2;
    const bool across = state.range(2) == 2;
    Engine e(frames);
    const uint32_t frameBytes = StreamFrameBytes(format);
    const uint32_t ringBytes = across ? AcrossRingBytes(frames * frameBytes) : kRingBytes;
    std::vector<uint8_t> ring(ringBytes, 0);
    e.Run(8, true, format, ring);
    Measure(state, "capture", e, 0, 0, StereoStream(ring, true, 8, format, frames));
}

void BM_WdmPackageLoad(benchmark::State& state)
{
    constexpr uint32_t kFrames = 64;
    constexpr double kRate = 96000;
    Engine e(kFrames);
    std::vector<std::vector<uint8_t>> rings;
    rings.reserve(8);
    for (uint32_t index : {0u, 8u}) {
        rings.emplace_back(kRingBytes, 0x11);
        e.Run(index, false, STREAM_16BIT | 2, rings.back());
    }
    for (uint32_t index : {0u, 1u, 2u, 3u, 8u}) {
        rings.emplace_back(kRingBytes, 0);
        e.Run(index, true, STREAM_24BIT | 2, rings.back());
    }
    const uint64_t outputs = e.engine.OutputChannels();
    for (int i = 0; i < 4; ++i) {
        e.engine.ProcessWdmPeriod(0, outputs, 0);
    }
    uint32_t half = 0;
    const bench::LoopClock clock;
    for (auto _ : state) {
        e.engine.ProcessWdmPeriod(half, outputs, 0);
        half ^= 1;
    }
    bench::ReportOfPeriod(state, clock, kFrames / kRate);
}

void StreamArguments(benchmark::internal::Benchmark* bench, bool render)
{
    for (int64_t bits : {16, 24, 32}) {
        for (int64_t frames : {32, 256, 2048}) {
            for (int64_t mode : {0, 1, 2}) {
                if (!render && mode == 1) {
                    continue; // capture has no mixing
                }
                bench->Args({bits, frames, mode});
            }
        }
    }
    bench->ArgNames({"bits", "frames", render ? "excl0_shared1_across2" : "inside0_across2"});
}

const bool kGoals = (bench::DefineGoal("conversions",
                                       "the conversions at >= 1/10 of memcpy's speed, 2048 frames (the chosen set: " +
                                           std::string(windows::ChosenConversions().mName) + ")",
                                       0.1, false),
                     true);

BENCHMARK(BM_WdmRender)->Apply([](benchmark::internal::Benchmark* b) { StreamArguments(b, true); })->UseManualTime();
BENCHMARK(BM_WdmCapture)->Apply([](benchmark::internal::Benchmark* b) { StreamArguments(b, false); })->UseManualTime();
BENCHMARK(BM_WdmPackageLoad);

} // namespace

VEXA_BENCHMARK_MAIN_WITH_GOALS()
