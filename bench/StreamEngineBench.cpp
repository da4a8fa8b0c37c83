// The stream engine's cost per run, on packets crafted into its slots.
//
// ProcessBuffer: one healthy half of 412 received packets (2048-frame
// buffers at the slowest rate the engine measures), without the sample move;
// the counter ns_per_packet is the run's time per received packet.
//
// Period: one healthy half with its move (engine and interleavers), for the
// named channel counts and rate; the counters of_period (wall time) and
// of_period_cpu (the thread's CPU time) are the run's time as a fraction of
// the period's length (buffer frames in use / rate), printed with an SI
// prefix: 500u is 0.05 % of the period. vs_copy_in_place is the period's
// time over memcpy of each of its own segments where they lie (the lists it
// just described), the shortest of many alternating rounds of each: what a
// shared machine does to the one it does to the other, so that this ratio
// is what the goal reads. At 96 kHz a 32-frame request runs 64 frames, the
// engine's floor there.
#include "tests/core/support/EngineTestDevice.h"
#include "busdriver/core/Interleavers.h"
#include "bench/BenchGoals.h"
#include "bench/SegmentCopies.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using coretest::EngineTestDevice;

class BenchDevice : public EngineTestDevice {
public:
    BenchDevice(core::DriverContext& driver, bool move) : EngineTestDevice(driver), mMove(move) {}

    void SubmitBuffers(uint32_t, uint32_t, uint32_t, const uint32_t*) override {}
    void MoveSamples(uint32_t half, core::FrameList& input, core::FrameList& output) override
    {
        if (mMove) {
            EngineTestDevice::MoveSamples(half, input, output);
        }
    }

    // Half B in step, with `packets` received packets of `blocks` frames.
    void Prepare(uint32_t packets, uint32_t blocks)
    {
        mSyncState = 2;
        PutRxHalf(1, packets, blocks, 0);
        mPackets = packets;
    }

    // What one run changed, put back so that every run does the same work.
    void Rewind()
    {
        mExpectedDbc = -1;
        mFrameCarry = 0;
        mRingRead = mRingWrite = 0;
        mRxPacketsA = 4; // half B's transmit list then describes a whole buffer
        mRxPacketsB = mPackets;
        mInputListB.mSegmentCount = mInputListB.mFrames = 0;
        mOutputListB.mSegmentCount = mOutputListB.mFrames = 0;
        mTransmitDbc = 0;
    }

    bool mMove;
    uint32_t mPackets = 0;
};

void BM_ProcessBuffer412Packets(benchmark::State& state)
{
    core::DriverContext driver;
    BenchDevice device(driver, false);
    device.SettleStream(44100, 2048, 0x3FF, 0xF);
    device.mMeasuredRate = 40000;
    device.Prepare(412, 5);
    for (auto _ : state) {
        device.Rewind();
        device.ProcessBuffer(1, 0, 0);
        benchmark::DoNotOptimize(device.mTxLengthsB);
    }
    if (device.IsStreamBroken()) {
        state.SkipWithError("the half did not parse as healthy");
    }
    state.counters["ns_per_packet"] =
        benchmark::Counter(double(state.iterations()) * 412, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProcessBuffer412Packets)->Unit(benchmark::kMicrosecond);

// The period's time over memcpy of its own segments in place, both
// directions, after a run has left its lists described.
double PeriodOverCopyInPlace(BenchDevice& device, uint32_t inputWidth, uint32_t outputWidth, uint32_t frames)
{
    constexpr int kRounds = 2000, kRepeats = 8;
    const core::FrameList input = device.mInputListB;
    const core::FrameList output = device.mOutputListB;
    std::vector<uint8_t> inputBytes(size_t(4) * inputWidth * frames), outputBytes(size_t(4) * outputWidth * frames);
    double period = 0, copy = 0;
    // Alternating, a round of each at a time.
    for (int round = 0; round < kRounds; ++round) {
        const double p = bench::ShortestSeconds(1, kRepeats, [&] {
            device.Rewind();
            device.ProcessBuffer(1, 0, 0);
        });
        const double c = bench::ShortestSeconds(1, kRepeats, [&] {
            bench::CopySegmentsInPlace(input, inputWidth, true, inputBytes.data());
            bench::CopySegmentsInPlace(output, outputWidth, false, outputBytes.data());
        });
        period = round == 0 ? p : std::min(period, p);
        copy = round == 0 ? c : std::min(copy, c);
    }
    return period / copy;
}

void BM_Period(benchmark::State& state)
{
    const uint32_t asked = uint32_t(state.range(0));
    const uint32_t inputs = uint32_t(state.range(1));
    const uint32_t outputs = uint32_t(state.range(2));
    const uint32_t rate = uint32_t(state.range(3));
    core::DriverContext driver;
    BenchDevice device(driver, true);
    device.SettleStream(rate, asked, (1u << inputs) - 1, (1u << outputs) - 1);
    const uint32_t frames = device.BufferFramesInUse();
    std::vector<std::vector<uint32_t>> arrays;
    for (uint32_t channel = 0; channel < core::kMaxChannels; ++channel) {
        for (core::StreamDirection direction : {core::StreamDirection::Input, core::StreamDirection::Output}) {
            arrays.emplace_back(core::kMaxBufferFrames, channel);
            device.AttachChannelArray(direction, 1, channel, arrays.back().data());
        }
    }
    const uint32_t blocks = rate / 8000;
    const uint32_t packets = (frames + blocks - 1) / blocks + 1;
    device.Prepare(packets, blocks);
    uint32_t moved = 0;
    const bench::LoopClock clock;
    for (auto _ : state) {
        device.Rewind();
        device.mStatusIndex[frames - 1] = 0;
        device.ProcessBuffer(1, 0, 0);
        moved += device.mStatusIndex[frames - 1] != 0;
        benchmark::DoNotOptimize(arrays.data());
    }
    if (device.IsStreamBroken() || moved != state.iterations()) {
        state.SkipWithError("the period did not move its buffer");
    }
    const double period = double(frames) / double(rate);
    state.counters["frames_run"] = frames;
    bench::ReportOfPeriod(state, clock, period);
    const double overCopy = PeriodOverCopyInPlace(device, inputs + core::kMinInputWidth, outputs, frames);
    state.counters["vs_copy_in_place"] = overCopy;
    if (inputs == 18 && outputs == 18 && rate == 96000) {
        const std::string where = std::to_string(frames) + " frames";
        bench::Observe("engine period", overCopy, where);
        bench::Observe("engine period, CPU", state.counters["of_period_cpu"], where);
    }
}
// 0.2 % of the period at 96 kHz, 64 frames, was 13 times the in-place copy
// on a quiet machine.
const bool kGoals = (bench::DefineGoal("engine period",
                                       "the engine's period at 96 kHz, 18 in / 18 out, within 13x memcpy of its "
                                       "segments in place (0.2 % of the period on a quiet machine; vs_copy_in_place)",
                                       13, true),
                     bench::DefineInformation("engine period, CPU",
                                              "the engine's period at 96 kHz, 18 in / 18 out, as a fraction of the "
                                              "period (of_period_cpu)",
                                              true),
                     true);

BENCHMARK(BM_Period)
    ->ArgNames({"frames", "in", "out", "rate"})
    ->Args({32, 10, 4, 48000})
    ->Args({2048, 10, 4, 48000})
    ->Args({32, 18, 18, 48000})
    ->Args({2048, 18, 18, 48000})
    ->Args({32, 18, 18, 96000})
    ->Unit(benchmark::kMicrosecond);

} // namespace

VEXA_BENCHMARK_MAIN_WITH_GOALS()
