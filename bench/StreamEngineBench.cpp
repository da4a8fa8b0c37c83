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
// prefix: 500u is 0.05 % of the period. At 96 kHz a 32-frame
// request runs 64 frames, the engine's floor there.
#include "tests/core/support/EngineTestDevice.h"
#include "bench/BenchGoals.h"

#include <benchmark/benchmark.h>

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
    if (inputs == 18 && outputs == 18 && rate == 96000) {
        bench::Observe("engine period", state.counters["of_period_cpu"], std::to_string(frames) + " frames, CPU time");
    }
}
const bool kGoals = (bench::DefineGoal("engine period",
                                       "the engine's period at 96 kHz, 18 in / 18 out, under 0.2 % of the period (of_period_cpu)", 0.002,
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
