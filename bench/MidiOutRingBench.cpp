// MIDI out to the unit: how close the ring and its pump come to the unit's own
// ceiling (one 64-byte block, 16 events, per write round trip) against a
// 100 us write latency on the virtual clock, and what one enqueue costs next to
// a plain store of the same four bytes.
#include "busdriver/core/BusQuadlet.h"
#include "busdriver/core/MidiOutPump.h"

#include "sim/VirtualClock.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace {

constexpr uint64_t kLatencyNanos = 100000;
constexpr double kCeilingEventsPerSecond = (core::MidiOutRing::kMaxBlock / 4) * 1e9 / double(kLatencyNanos);

// Completes each block write 100 us after it was issued. The clock counts whole
// cycles (125 us), so the writer keeps the exact bus time itself and schedules
// each completion at the cycle that contains it; a write issued from a
// completion starts at that completion's exact time. Each block's events are
// checked as they leave: producer p sends p, p + n, p + 2n, ... in order, so
// an event out of that order is one lost, repeated or reordered.
class LatencyWriter : public core::MidiOutWriter {
public:
    explicit LatencyWriter(uint32_t producers) : mNext(producers), mProducers(producers)
    {
        for (uint32_t p = 0; p < producers; ++p) {
            mNext[p] = p;
        }
    }

    uint32_t WriteMidiOutBlock(const uint8_t* data, uint32_t length) override
    {
        for (uint32_t at = 0; at + 4 <= length; at += 4) {
            const uint32_t event = core::LoadBusQuadlet(data + at);
            uint32_t& next = mNext[event % mProducers];
            mOutOfOrder += event != next ? 1 : 0;
            next = event + mProducers;
        }
        const uint64_t issued =
            mInCompletion ? mBusNanos : std::max(mClock.Now() * sim::kNanosecondsPerCycle, mBusNanos);
        const uint64_t done = issued + kLatencyNanos;
        mClock.ScheduleAt((done + sim::kNanosecondsPerCycle - 1) / sim::kNanosecondsPerCycle, [this, done, length] {
            mBusNanos = done;
            ++mWrites;
            mReceived.fetch_add(length / 4, std::memory_order_relaxed);
            mInCompletion = true;
            mPump->BlockWritten();
            mInCompletion = false;
        });
        return 0;
    }

    sim::VirtualClock mClock;
    core::MidiOutPump* mPump = nullptr;
    uint64_t mBusNanos = 0;
    std::atomic<bool> mInCompletion{false};
    uint64_t mWrites = 0;
    std::atomic<uint64_t> mReceived{0};
    std::vector<uint32_t> mNext;
    uint32_t mProducers;
    uint64_t mOutOfOrder = 0;
};

// The producers offer more than the unit takes, as host producers do: the
// clock moves on only while a full block waits behind the one on the bus (or
// the producers are done), so the bus is never starved by the host's speed.
void BM_MidiOutThroughput(benchmark::State& state)
{
    const int producers = int(state.range(0));
    constexpr uint64_t kEvents = 40000;
    constexpr uint32_t kFullBehindOne = 2 * core::MidiOutRing::kMaxBlock / 4;
    double virtualSeconds = 0;
    double wallSeconds = 0;
    uint64_t writes = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        LatencyWriter writer{uint32_t(producers)};
        core::MidiOutPump pump(writer);
        writer.mPump = &pump;
        std::atomic<int> running{producers};
        std::vector<std::thread> threads;
        for (int p = 0; p < producers; ++p) {
            threads.emplace_back([&pump, &running, p, producers] {
                for (uint64_t i = uint64_t(p); i < kEvents; i += uint64_t(producers)) {
                    while (pump.PutMIDIEvent(uint32_t(i)) != 0) {
                        std::this_thread::yield();
                    }
                }
                --running;
            });
        }
        while (writer.mReceived.load(std::memory_order_relaxed) < kEvents) {
            const bool offered = pump.Queued() >= kFullBehindOne || running.load() == 0;
            if (offered && writer.mClock.RunNext()) {
                continue;
            }
            // Everything offered and nothing left on the bus or in the ring:
            // what has not arrived never will.
            if (running.load() == 0 && pump.Queued() == 0 && writer.mClock.PendingEvents() == 0) {
                break;
            }
            std::this_thread::yield();
        }
        for (auto& t : threads) {
            t.join();
        }
        if (writer.mReceived.load() != kEvents || writer.mOutOfOrder != 0) {
            state.SkipWithError("an event was lost, repeated or reordered on its way to the unit");
            return;
        }
        wallSeconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        virtualSeconds += double(writer.mBusNanos) / 1e9;
        writes += writer.mWrites;
    }
    const double events = double(kEvents) * double(state.iterations());
    state.SetItemsProcessed(int64_t(events));
    // On the simulated bus at 100 us a round trip: the share of the unit's
    // ceiling reached, and how full the blocks were.
    state.counters["virtual_events_per_s"] = events / virtualSeconds;
    state.counters["virtual_of_ceiling"] = events / virtualSeconds / kCeilingEventsPerSecond;
    state.counters["bytes_per_write"] = 4 * events / double(writes);
    // On the host: events moved per wall second, simulated bus included, as a
    // multiple of what the unit can take.
    state.counters["wall_x_ceiling"] = events / wallSeconds / kCeilingEventsPerSecond;
}
BENCHMARK(BM_MidiOutThroughput)->Arg(1)->Arg(4)->ArgName("producers")->UseRealTime()->Unit(benchmark::kMillisecond);

// Holds every block on the bus until the benchmark drains the ring, so that
// the timed part is the enqueue alone: reserve, store, commit, kick.
class HeldWriter : public core::MidiOutWriter {
public:
    uint32_t WriteMidiOutBlock(const uint8_t*, uint32_t) override
    {
        mHeld = true;
        return 0;
    }
    void Drain()
    {
        while (mHeld) {
            mHeld = false;
            mPump->BlockWritten();
        }
    }
    core::MidiOutPump* mPump = nullptr;
    bool mHeld = false;
};

void BM_MidiOutEnqueue(benchmark::State& state)
{
    HeldWriter writer;
    core::MidiOutPump pump(writer);
    writer.mPump = &pump;
    uint32_t event = 0;
    for (auto _ : state) {
        if (pump.PutMIDIEvent(++event) != 0) {
            state.PauseTiming();
            writer.Drain();
            state.ResumeTiming();
            pump.PutMIDIEvent(event);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_MidiOutEnqueue);

// The same four bytes stored big-endian into a 4096-byte ring, nothing else.
void BM_PlainStoreOfTheSameBytes(benchmark::State& state)
{
    alignas(8) static uint8_t ring[core::MidiOutRing::kBytes];
    uint32_t position = 0;
    uint32_t event = 0;
    for (auto _ : state) {
        core::StoreBusQuadlet(ring + position, ++event);
        position = (position + 4) % core::MidiOutRing::kBytes;
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_PlainStoreOfTheSameBytes);

} // namespace

BENCHMARK_MAIN();
