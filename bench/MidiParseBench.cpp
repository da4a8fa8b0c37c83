// The MIDI stream's parser: what one Write of 64 KB costs with a bus that
// never refuses, for one long system-exclusive message and for a run of
// channel messages with running status. Counters: parsed_bytes_per_s, the
// MIDI bytes parsed per second; x_unit_ceiling, the events' bytes made per
// second over what the unit takes at most (one 64-byte block of events per
// write round trip, a bus cycle), so above 1 the parser outruns the unit;
// memcpy_bytes_per_s, a plain copy of the same bytes beside it.
#include "tests/wdm/MidiMiniportFixture.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

namespace {

constexpr size_t kBytes = 65536;
constexpr double kEventBytes = 4;
// One 64-byte block of events per write round trip of 125 us.
constexpr double kUnitCeiling = 64 / 125e-6;

std::vector<uint8_t> SystemExclusive()
{
    std::vector<uint8_t> bytes(kBytes);
    for (size_t i = 1; i + 1 < kBytes; ++i) {
        bytes[i] = uint8_t(i & 0x7F);
    }
    bytes.front() = 0xF0;
    bytes.back() = 0xF7;
    return bytes;
}

// Notes on, then off by velocity 0 under running status, a controller now
// and then: the traffic of a played keyboard.
std::vector<uint8_t> ChannelMessages()
{
    std::vector<uint8_t> bytes;
    for (uint32_t n = 0; bytes.size() + 12 <= kBytes; ++n) {
        const uint8_t note = uint8_t(n & 0x7F);
        const uint8_t more[] = {0x90, note, 0x64, note, 0x00, 0xB0, 0x07, uint8_t(n >> 7 & 0x7F)};
        bytes.insert(bytes.end(), more, more + sizeof more);
    }
    bytes.resize(kBytes, 0xF8);
    return bytes;
}

void Parse(benchmark::State& state, const std::vector<uint8_t>& bytes)
{
    wdmtest::MidiMiniportFixture f(0);
    portcls::IMiniportMidiStream* stream = f.Open(false);
    std::vector<uint8_t> copy(bytes.size());
    double parseSeconds = 0;
    double copySeconds = 0;
    double events = 0;
    for (auto _ : state) {
        f.mBus.events.clear();
        const auto start = std::chrono::steady_clock::now();
        uint32_t written = 0;
        stream->Write(bytes.data(), uint32_t(bytes.size()), &written);
        const auto parsed = std::chrono::steady_clock::now();
        std::memcpy(copy.data(), bytes.data(), bytes.size());
        benchmark::ClobberMemory();
        const auto copied = std::chrono::steady_clock::now();
        events += double(f.mBus.events.size());
        if (written != bytes.size()) {
            state.SkipWithError("the stream did not take every byte");
            break;
        }
        const double seconds = std::chrono::duration<double>(parsed - start).count();
        parseSeconds += seconds;
        copySeconds += std::chrono::duration<double>(copied - parsed).count();
        state.SetIterationTime(seconds);
    }
    stream->Release();
    const double total = double(bytes.size()) * double(state.iterations());
    state.counters["parsed_bytes_per_s"] = total / parseSeconds;
    state.counters["x_unit_ceiling"] = events * kEventBytes / parseSeconds / kUnitCeiling;
    state.counters["memcpy_bytes_per_s"] = total / copySeconds;
}

void BM_WriteSystemExclusive(benchmark::State& state) { Parse(state, SystemExclusive()); }
BENCHMARK(BM_WriteSystemExclusive)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_WriteChannelMessages(benchmark::State& state) { Parse(state, ChannelMessages()); }
BENCHMARK(BM_WriteChannelMessages)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
