// The client stream engine with real threads: periods on one, the WDM
// driver's state changes and unregistration on another.
#include "busdriver/windows/ClientStreamEngine.h"

#include "protocol/WdmAudioInterface.h"
#include "tests/windows/support/StreamEngineDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using namespace protocol;
using windows::ClientStreamEngine;

// Runs periods on a thread of its own until stopped.
class PeriodThread {
public:
    // The thread starts inside the member initializer, before the constructor body runs. mStop and
    // mPeriods are declared ahead of mThread, so both atomics are already built when the lambda
    // first reads them.
    explicit PeriodThread(ClientStreamEngine& engine)
        : mThread([this, &engine] {
              // The stop flag is checked once per period, so a period already under way always
              // finishes. half alternates 0, 1, 0, 1 across successive periods.
              for (uint32_t half = 0; !mStop.load(); half ^= 1) {
                  // The channel count is read from the engine anew for every period, so each
                  // period sees whatever the other thread's state changes last left.
                  engine.ProcessWdmPeriod(half, engine.OutputChannels(), 0);
                  mPeriods.fetch_add(1);
              }
          })
    {
    }
    // Setting the flag and then joining means at most one more period runs after the destructor
    // starts. The engine must outlive this object, which the scopes in these tests keep.
    ~PeriodThread()
    {
        mStop = true;
        mThread.join();
    }
    // Returns once `count` more periods have run.
    void AwaitPeriods(uint64_t count) const
    {
        // The target counts from the value at call time, so a period already in progress may be
        // counted as one of the `count`. The loop only ends while the thread keeps running.
        const uint64_t target = mPeriods.load() + count;
        while (mPeriods.load() < target) {
            std::this_thread::yield();
        }
    }

private:
    std::atomic<bool> mStop{false};
    std::atomic<uint64_t> mPeriods{0};
    std::thread mThread;
};

NtStatus Ignore(void*, uint32_t, uint32_t) { return kStatusSuccess; }

TEST(ClientStreamRaces, StateChangesAgainstRunningPeriodsEndAtBaseAndNoPausedSlotWarmsUp)
{
    wintest::StreamEngineDevice device;
    device.mPeriod = 512; // every run warms up through three periods
    ClientStreamEngine engine(device);
    engine.Init();
    int context = 0;
    engine.RegisterCallbacks(&context, nullptr, Ignore);
    // Five indices, one of them not adjacent to the rest, each with a playback and a capture slot,
    // give ten slots. Each slot gets its own 8192-byte ring filled with 0x11.
    const uint32_t indices[] = {0, 1, 2, 3, 8};
    std::vector<std::vector<uint8_t>> rings;
    for (uint32_t index : indices) {
        for (bool capture : {false, true}) {
            // emplace_back may reallocate the outer vector, but moving an inner vector keeps its
            // heap data in place, so pointers already handed to SetStreamBuffer stay valid.
            rings.emplace_back(8192, 0x11);
            engine.SetStreamBuffer(index, capture, rings.back().data(), 8192);
            engine.SetStreamFormat(index, STREAM_16BIT | 2 | (capture ? STREAM_CAPTURE : 0));
        }
    }
    {
        PeriodThread periods(engine);
        // Adding the index staggers the slots through the seven states. In round 0, index 0 gets
        // sequence[0], STREAM_RUN, while index 8 gets sequence[8 % 7] = sequence[1], STREAM_PAUSE.
        // The sequence includes a repeated RUN and a STOP right after a RUN.
        const uint32_t sequence[] = {STREAM_RUN, STREAM_PAUSE, STREAM_RUN, STREAM_RUN, STREAM_STOP, STREAM_RUN, STREAM_PAUSE};
        for (int round = 0; round < 200; ++round) {
            for (uint32_t index : indices) {
                for (bool capture : {false, true}) {
                    engine.SetStreamState(index, capture, sequence[(round + index) % std::size(sequence)]);
                }
            }
        }
        // Every slot ends paused, wherever the 200 rounds left it.
        for (uint32_t index : indices) {
            for (bool capture : {false, true}) {
                engine.SetStreamState(index, capture, STREAM_PAUSE);
            }
        }
        // Waiting 50 more periods gives any transition the period thread still has pending time to
        // settle before the checks.
        periods.AwaitPeriods(50);
        for (uint32_t index : indices) {
            for (bool capture : {false, true}) {
                EXPECT_EQ(engine.StateOf(StreamSlot(index, capture ? 1 : 0)), STREAM_PAUSE) << index << capture;
            }
        }
        // With every slot paused, no output channels remain and the device's use counts are back
        // at base. That means no paused slot was left warming up.
        EXPECT_EQ(engine.OutputChannels(), 0u);
        EXPECT_TRUE(device.UsesAtBase());
        for (uint32_t index : indices) {
            for (bool capture : {false, true}) {
                // The streams are stopped while periods still run. The PeriodThread destructor at
                // the closing brace then joins the thread before the final checks.
                engine.SetStreamState(index, capture, STREAM_STOP);
            }
        }
    }
    EXPECT_TRUE(device.UsesAtBase());
    EXPECT_FALSE(engine.Active());
}

// mInside is true only while Period runs, and mCalls counts this listener's calls. mEveryCall
// points at a counter that outlives each listener, so calls made after reset() are still counted.
struct Listener {
    std::atomic<bool> mInside{false};
    std::atomic<uint64_t> mCalls{0};
    std::atomic<uint64_t>* mEveryCall = nullptr;
    static NtStatus Period(void* context, uint32_t, uint32_t)
    {
        auto* self = static_cast<Listener*>(context);
        self->mInside = true;
        // Long enough for the unregistration to meet it.
        for (int i = 0; i < 200; ++i) {
            std::this_thread::yield();
        }
        self->mCalls.fetch_add(1);
        self->mEveryCall->fetch_add(1);
        self->mInside = false;
        return kStatusSuccess;
    }
};

TEST(ClientStreamRaces, UnregisteringReturnsOnlyOnceNoCallbackRunsAndNoneStartsAfter)
{
    wintest::StreamEngineDevice device;
    device.mPeriod = 64;
    ClientStreamEngine engine(device);
    engine.Init();
    std::vector<uint8_t> ring(4096);
    engine.SetStreamBuffer(0, false, ring.data(), 4096);
    engine.SetStreamFormat(0, STREAM_16BIT | 2);
    engine.SetStreamState(0, false, STREAM_RUN);
    std::atomic<uint64_t> everyCall{0};
    // Each round builds a fresh heap listener and a fresh period thread. The thread is destroyed
    // at the end of the round, before the next listener registers.
    for (int round = 0; round < 20; ++round) {
        auto listener = std::make_unique<Listener>();
        listener->mEveryCall = &everyCall;
        engine.RegisterCallbacks(listener.get(), nullptr, Listener::Period);
        PeriodThread periods(engine);
        // Waiting for one finished callback ensures registration is live and periods are flowing
        // before the unregistration races them.
        while (listener->mCalls.load() == 0) {
            std::this_thread::yield();
        }
        // Unregistering while callbacks are likely in flight: the expectation below requires the
        // call to return only after any running callback has left.
        engine.RegisterCallbacks(nullptr, nullptr, nullptr);
        EXPECT_FALSE(listener->mInside.load()) << round;
        // The snapshot is taken before the listener is freed. Over the next 20 periods, the shared
        // counter must not move.
        const uint64_t calls = everyCall.load();
        // The client frees its context now; a late callback would touch freed memory.
        listener.reset();
        periods.AwaitPeriods(20);
        EXPECT_EQ(everyCall.load(), calls) << round;
    }
    engine.SetStreamState(0, false, STREAM_STOP);
    // After the loop, stopping the only running stream has to bring the device's use counts back
    // to base.
    EXPECT_TRUE(device.UsesAtBase());
}

struct Reentrant {
    // mCalls is a plain int because the callback runs on the test thread in this test.
    ClientStreamEngine* mEngine;
    int mCalls = 0;
    static NtStatus Period(void* context, uint32_t, uint32_t)
    {
        auto* self = static_cast<Reentrant*>(context);
        ++self->mCalls;
        // From inside its own callback: it must not wait for itself.
        self->mEngine->RegisterCallbacks(nullptr, nullptr, nullptr);
        return kStatusSuccess;
    }
};

TEST(ClientStreamRaces, ACallbackMayUnregisterFromInsideItself)
{
    wintest::StreamEngineDevice device;
    device.mPeriod = 64;
    ClientStreamEngine engine(device);
    engine.Init();
    std::vector<uint8_t> ring(4096);
    engine.SetStreamBuffer(0, false, ring.data(), 4096);
    engine.SetStreamFormat(0, STREAM_16BIT | 2);
    engine.SetStreamState(0, false, STREAM_RUN);
    Reentrant client{&engine};
    engine.RegisterCallbacks(&client, nullptr, Reentrant::Period);
    // All four periods run on the test's own thread. The first callback unregisters itself, so the
    // remaining three reach no callback and the count stays at 1. If unregistering waited for the
    // running callback, this loop would never finish.
    for (int i = 0; i < 4; ++i) {
        engine.ProcessWdmPeriod(0, engine.OutputChannels(), 0);
    }
    EXPECT_EQ(client.mCalls, 1);
    engine.SetStreamState(0, false, STREAM_STOP);
}

} // namespace
