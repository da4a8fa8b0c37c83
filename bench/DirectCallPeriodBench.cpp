// The direct-call client's period. ClientPeriod: the ring exchange of 10
// inputs and 4 outputs, copied or mixed, against a plain memcpy of the same
// bytes (counter vs_memcpy). DirectCallPeriod: the host-client period work
// with an empty client callback, as a fraction of the shortest period there
// is, 64 frames at 96 kHz (counters of_period, wall time, and
// of_period_cpu, the thread's CPU time; SI prefix: 20m is 2 %).
#include "busdriver/windows/DirectCallInterface.h"
#include "tests/windows/support/WinMachine.h"

#include "bench/BenchGoals.h"
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kInputs = 10;
constexpr uint32_t kOutputs = 4;
// One ring's size in 32-bit words, because the interface gives it in bytes and Take counts words.
constexpr uint32_t kRingWords = windows::AudioClientInterface::kRingBytes / 4;

// A client with no work of its own: ten input and four output rings, each with two 2048-word
// halves, all filled with 1, so ProcessClientPeriod times only the exchange.
class BareClient : public windows::AudioClientInterface {
public:
    explicit BareClient(uint32_t frames) : mFrames(frames)
    {
        // The wrap is the whole ring, so positions cover its full length before returning to its
        // start.
        mRingWrap = kRingBytes;
        mPeriodCallback = &BareClient::Callback;
        mPeriodContext = this;
        for (uint32_t c = 0; c < kInputs; ++c) {
            mInputMask |= uint64_t(1) << c;
            mInputRings[c] = Take(kRingWords);
            mInputHalves[c] = {Take(2048), Take(2048)};
        }
        for (uint32_t c = 0; c < kOutputs; ++c) {
            mOutputRings[c] = Take(kRingWords);
            mOutputHalves[c] = {Take(2048), Take(2048)};
        }
    }
    uint32_t GetBufferFrames() override { return mFrames; }
    static uint32_t Callback(uint32_t position, void* context)
    {
        // Moves the position on by one period of 4-byte samples, for example 2048 frames gives
        // 8192 bytes.
        return position + static_cast<BareClient*>(context)->mFrames * 4;
    }

private:
    uint32_t* Take(size_t words)
    {
        // mMemory owns every block. When mMemory grows it moves its inner vectors, which keep
        // their buffers, so pointers already handed out stay valid.
        mMemory.emplace_back(words, 1);
        return mMemory.back().data();
    }
    uint32_t mFrames;
    std::vector<std::vector<uint32_t>> mMemory;
};

double SecondsPerMemcpy(uint32_t frames)
{
    // Every channel's bytes for one period at 4 per sample, for example 14 * 2048 * 4 = 114688 at
    // 2048 frames.
    const size_t bytes = size_t(kInputs + kOutputs) * frames * 4;
    std::vector<uint8_t> from(bytes, 1);
    std::vector<uint8_t> to(bytes, 0);
    // The mean over many copies, so the clock's own cost does not count.
    constexpr int kRounds = 20000;
    const auto start = Clock::now();
    for (int i = 0; i < kRounds; ++i) {
        std::memcpy(to.data(), from.data(), bytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    return std::chrono::duration<double>(Clock::now() - start).count() / kRounds;
}

void BM_ClientPeriod(benchmark::State& state)
{
    const uint32_t frames = uint32_t(state.range(0));
    const bool mix = state.range(1) != 0;
    BareClient client(frames);
    // All four outputs, 0xF.
    const uint64_t outputs = (uint64_t(1) << kOutputs) - 1;
    uint32_t half = 0;
    const auto start = Clock::now();
    for (auto _ : state) {
        // The same mask goes in either the copy slot or the mix slot, and the other gets 0. half
        // flips on each call so both halves take turns.
        benchmark::DoNotOptimize(client.ProcessClientPeriod(half, mix ? 0 : outputs, mix ? outputs : 0));
        half ^= 1;
    }
    // Wall time over the whole loop, so a vs_memcpy above 1 means slower than one memcpy of the
    // period's bytes.
    const double perPeriod = std::chrono::duration<double>(Clock::now() - start).count() / double(state.iterations());
    state.counters["vs_memcpy"] = perPeriod / SecondsPerMemcpy(frames);
    state.SetLabel(mix ? "mix" : "copy");
}
// Two sizes, each copied and mixed: four runs.
BENCHMARK(BM_ClientPeriod)->ArgsProduct({{32, 2048}, {0, 1}});

// Advances by the 64 frames that BM_DirectCallPeriod sets.
uint32_t EmptyCallback(uint32_t position, void*) { return position + 64 * 4; }

void BM_DirectCallPeriod(benchmark::State& state)
{
    constexpr uint32_t kFrames = 64;
    // 64 / 96000 s is about 667 us, the period length the counters divide by.
    constexpr double kPeriodSeconds = double(kFrames) / 96000.0;
    wintest::WinMachine m;
    wintest::TestVexaDevice& d = m.Device();
    d.AllocateChannelHalves();
    d.mRunClientPeriod = true;
    d.SetBufferFrames(kFrames);
    d.SetUnitSampleRate(96000);
    windows::DirectCallInterface* object = windows::DirectCallInterface::Create(m.mKernel, d);
    // In the open request, each enabled channel is a 1 in its own 4-byte field.
    std::vector<uint8_t> request(protocol::kOpenAudioBytes, 0);
    for (uint32_t i = 0; i < kOutputs; ++i) {
        request[protocol::kOpenOutputEnablesAt + 4 * i] = 1;
    }
    for (uint32_t j = 0; j < kInputs; ++j) {
        request[protocol::kOpenInputEnablesAt + 4 * j] = 1;
    }
    const uint32_t wrap = protocol::kRingBytes;
    const uint32_t flags = protocol::kRateFlag96000;
    // Wrap and flags go in as 32-bit values in the host's byte order.
    std::memcpy(&request[protocol::kOpenWrapAt], &wrap, 4);
    std::memcpy(&request[protocol::kOpenFlagsAt], &flags, 4);
    // The order is open, then callbacks, then start. The check below confirms that the device kept
    // the 64-frame period.
    object->ExecuteCommand(protocol::DCI_OPEN_AUDIO, 0, request.data());
    object->SetCallbacks(nullptr, &EmptyCallback, nullptr);
    object->ExecuteCommand(protocol::DCI_START, 0, nullptr);
    if (d.GetBufferFrames() != kFrames) {
        // The timed loop then runs no iteration, but the teardown below still runs.
        state.SkipWithError("the period is not 64 frames");
    }
    uint32_t half = 0;
    const bench::LoopClock clock;
    for (auto _ : state) {
        d.ProcessHostClients(half);
        half ^= 1;
        // Clearing past 4096 entries keeps the record bounded over a long run.
        if (d.mPeriodCalls.size() > 4096) {
            d.mPeriodCalls.clear();
        }
    }
    bench::ReportOfPeriod(state, clock, kPeriodSeconds);
    // Teardown undoes setup in reverse: stop, release client state and object, then free the
    // halves.
    object->ExecuteCommand(protocol::DCI_STOP, 0, nullptr);
    object->ReleaseClientState();
    object->Release();
    d.FreeChannelHalves();
}
BENCHMARK(BM_DirectCallPeriod);

} // namespace

BENCHMARK_MAIN();
