/*
 * Drives MidiOutPump against a simulated unit window. PutMIDIEvent queues events in a ring, the
 * pump hands them to MidiOutWriter::WriteMidiOutBlock, and the writer's completion calls
 * BlockWritten so the pump can go on. WindowWriter defers each completion through
 * sim::CompletionDelivery in Queued mode, so events put while a block is out pile up until
 * DrainAll runs the completions. It records block offsets, bytes and decoded events. The tests
 * cover block splitting at the ring's end, byte order, a full ring, a refused issue, and several
 * threads producing against inline or delayed completions.
 */
#include "busdriver/core/MidiOutPump.h"

#include "busdriver/core/BusQuadlet.h"

#include "sim/CompletionDelivery.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <random>
#include <thread>
#include <utility>
#include <vector>

using namespace core;

namespace {

// The unit's MIDI-out window as the pump sees it: records every block at its
// completion and checks that one block at a time is on the bus and that its
// bytes are not touched while it is.
class WindowWriter : public MidiOutWriter {
public:
    // Where a block started, as a byte offset from the first block's data pointer, and its length;
    // the tests compare these as pairs.
    struct Block {
        uint32_t offset;
        uint32_t length;
        bool operator==(const Block&) const = default;
    };

    explicit WindowWriter(sim::CompletionDelivery& delivery) : mDelivery(delivery) {}

    // Checks each issue, then either refuses it at once or schedules its completion. Returning 0
    // means the block was taken; 2 is what a refused issue returns here.
    uint32_t WriteMidiOutBlock(const uint8_t* data, uint32_t length) override
    {
        // exchange(1) returns the old flag, so a nonzero value means an earlier block's completion
        // has not run yet.
        EXPECT_EQ(mInFlight.exchange(1), 0) << "two blocks in flight";
        // At most 16 events of 4 bytes each per block.
        EXPECT_TRUE(length > 0 && length <= 64 && length % 4 == 0) << length;
        // The first pointer the pump ever passes is taken as the ring's base. Every offset in
        // mBlocks relies on a fresh pump's first block starting at offset 0.
        if (!mRingStart) {
            mRingStart = data; // the first block of a fresh ring starts at offset 0
        }
        // A one-shot refusal: the flag is cleared before returning so the pump may issue again,
        // and no completion is scheduled for this block.
        if (mFailNext) {
            mFailNext = false;
            mInFlight = 0;
            return 2;
        }
        // A snapshot taken at issue time. The completion compares the ring bytes against it to
        // catch the pump reusing slots that are still on the bus.
        std::vector<uint8_t> atIssue(data, data + length);
        mDelivery.Deliver([this, data, length, atIssue] {
            EXPECT_EQ(std::vector<uint8_t>(data, data + length), atIssue) << "block overwritten in flight";
            // The offset is measured from the ring base. Events are read back with LoadBusQuadlet,
            // so mEvents should equal the values that were put.
            mBlocks.push_back({uint32_t(data - mRingStart), length});
            mBytes.insert(mBytes.end(), data, data + length);
            for (uint32_t i = 0; i < length; i += 4) {
                mEvents.push_back(LoadBusQuadlet(data + i));
            }
            // The in-flight flag is cleared before BlockWritten, because BlockWritten may issue
            // the next block from inside this completion, and that issue would otherwise trip the
            // two-in-flight check.
            mInFlight = 0;
            mPump->BlockWritten();
        });
        return 0;
    }

    sim::CompletionDelivery& mDelivery;
    // Filled in by the rig after construction, since the pump is built from the writer.
    MidiOutPump* mPump = nullptr;
    const uint8_t* mRingStart = nullptr;
    bool mFailNext = false;
    std::atomic<int> mInFlight{0};
    std::vector<Block> mBlocks;
    std::vector<uint8_t> mBytes;
    std::vector<MIDIEvent> mEvents;
};

// Members are built in declaration order: clock, delivery and writer exist before the pump that
// refers to the writer, and writer.mPump is set last.
struct QueuedRig {
    QueuedRig() : delivery(clock), writer(delivery), pump(writer)
    {
        // Queued mode holds every completion until DrainAll, so each test decides when blocks
        // finish.
        delivery.SetMode(sim::DeliveryMode::Queued);
        writer.mPump = &pump;
    }
    // Puts count consecutive values starting at first; each must be accepted with 0.
    void Put(uint32_t first, uint32_t count)
    {
        for (uint32_t i = first; i < first + count; ++i) {
            ASSERT_EQ(pump.PutMIDIEvent(i), 0u);
        }
    }
    sim::VirtualClock clock;
    sim::CompletionDelivery delivery;
    WindowWriter writer;
    MidiOutPump pump;
};

std::vector<MIDIEvent> Sequence(uint32_t first, uint32_t count)
{
    std::vector<MIDIEvent> events;
    for (uint32_t i = first; i < first + count; ++i) {
        events.push_back(i);
    }
    return events;
}

} // namespace

// One event goes out at once; whatever is queued while it is on the bus leaves
// in blocks of at most 64 bytes, and a run that reaches the ring's end stops
// there and goes on from offset 0.
TEST(MidiOutPump, EventsQueuedWhileABlockIsOutLeaveInBlocks)
{
    using B = WindowWriter::Block;
    // startSlot events are sent and drained first so the ring's write position starts there. Then
    // one event goes out alone and queuedInFlight more are queued behind it.
    struct Case {
        uint32_t startSlot;
        uint32_t queuedInFlight;
        std::vector<B> expected;
    };
    // Slots are 4 bytes and the ring wraps at 4096. In the second case the lone event takes
    // 4000-4003. Of the 40 queued events, 16 fill 64 bytes, 7 reach the ring's end (28 bytes), and
    // the remaining 17 restart at 0 as 16 then 1. The first case is 64 events in four full blocks
    // and then 6 events (24 bytes).
    const Case cases[] = {
        {0, 70, {{0, 4}, {4, 64}, {68, 64}, {132, 64}, {196, 64}, {260, 24}}},
        {1000, 40, {{4000, 4}, {4004, 64}, {4068, 28}, {0, 64}, {64, 4}}},
        {1022, 3, {{4088, 4}, {4092, 4}, {0, 8}}},
    };
    for (const Case& c : cases) {
        QueuedRig rig;
        rig.Put(0, c.startSlot);
        // The warm-up is drained so the pump is idle and only this case's blocks are recorded.
        rig.delivery.DrainAll();
        rig.writer.mBlocks.clear();
        const uint32_t first = c.startSlot;
        rig.Put(first, 1);
        rig.Put(first + 1, c.queuedInFlight);
        // Nothing has completed yet: queued delivery holds back even the lone first block.
        EXPECT_EQ(rig.writer.mBlocks.size(), 0u);
        rig.delivery.DrainAll();
        EXPECT_EQ(rig.writer.mBlocks, c.expected) << c.startSlot;
        // mEvents was not cleared, so it also covers the warm-up events.
        EXPECT_EQ(rig.writer.mEvents, Sequence(0, first + 1 + c.queuedInFlight)) << c.startSlot;
        EXPECT_FALSE(rig.pump.IsBusy());
        EXPECT_EQ(rig.pump.Queued(), 0u);
    }
}

TEST(MidiOutPump, TheWindowReceivesBigEndianWords)
{
    QueuedRig rig;
    // 0x49903C7F must reach the window as 49 90 3C 7F, most significant byte first.
    rig.Put(0x49903C7F, 1);
    rig.Put(0x2BB00764, 1);
    rig.delivery.DrainAll();
    EXPECT_EQ(rig.writer.mBytes, (std::vector<uint8_t>{0x49, 0x90, 0x3C, 0x7F, 0x2B, 0xB0, 0x07, 0x64}));
}

TEST(MidiOutPump, AFullRingRefusesTheEventAndChangesNothing)
{
    QueuedRig rig;
    uint32_t accepted = 0;
    // Puts until the first refusal. The event already on the bus still holds its slot, since
    // Queued equals the capacity afterwards.
    while (rig.pump.PutMIDIEvent(accepted) == 0) {
        ++accepted;
    }
    EXPECT_EQ(accepted, MidiOutRing::kCapacity);
    EXPECT_TRUE(rig.pump.IsFull());
    // A refused put returns 99 and changes no count; 0xDEAD never appears among the sent events.
    EXPECT_EQ(rig.pump.PutMIDIEvent(0xDEAD), 99u);
    EXPECT_EQ(rig.pump.Queued(), MidiOutRing::kCapacity);
    rig.delivery.DrainAll();
    EXPECT_EQ(rig.writer.mEvents, Sequence(0, accepted));
    // Draining frees the ring, and a new put is accepted again.
    EXPECT_FALSE(rig.pump.IsFull());
    EXPECT_EQ(rig.pump.PutMIDIEvent(5), 0u);
}

// Producers racing for the last free slots: exactly the capacity is taken,
// and exactly what was taken is sent.
TEST(MidiOutPump, RacingProducersNeverShareOrOverrunTheLastSlot)
{
    QueuedRig rig;
    rig.Put(0, 1); // on the bus, not completing until drained
    constexpr uint32_t kProducers = 4;
    std::array<std::vector<MIDIEvent>, kProducers> taken;
    std::vector<std::thread> producers;
    for (uint32_t p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (uint32_t i = 0; i < 400; ++i) {
                // The producer number plus one sits in the top four bits, so each sent event names
                // its producer and none can equal event 0.
                const MIDIEvent event = (p + 1) << 28 | i;
                if (rig.pump.PutMIDIEvent(event) == 0) {
                    taken[p].push_back(event);
                }
            }
        });
    }
    for (auto& t : producers) {
        t.join();
    }
    // Starts at 1 for the event already on the bus.
    size_t total = 1;
    for (const auto& events : taken) {
        total += events.size();
    }
    EXPECT_EQ(total, MidiOutRing::kCapacity);
    rig.delivery.DrainAll();
    ASSERT_EQ(rig.writer.mEvents.size(), total);
    std::array<std::vector<MIDIEvent>, kProducers> sent;
    // Skips event 0, then groups the sent events by producer. Equality with taken shows each
    // producer's accepted events went out once each and in the order they were put.
    for (size_t i = 1; i < rig.writer.mEvents.size(); ++i) {
        const MIDIEvent event = rig.writer.mEvents[i];
        sent[(event >> 28) - 1].push_back(event);
    }
    EXPECT_EQ(sent, taken);
}

TEST(MidiOutPump, ABlockThatCannotBeIssuedCountsAsSent)
{
    QueuedRig rig;
    rig.Put(0, 1);
    rig.Put(1, 20);
    rig.writer.mFailNext = true; // the block of events 1-16
    rig.delivery.DrainAll();
    // The refused block's events 1-16 are never retried; the pump moves on to 17-20 and ends idle.
    std::vector<MIDIEvent> expected = {0, 17, 18, 19, 20};
    EXPECT_EQ(rig.writer.mEvents, expected);
    EXPECT_FALSE(rig.pump.IsBusy());
    EXPECT_EQ(rig.pump.Queued(), 0u);
    // A later put is still sent, so the refusal left no block counted as in flight.
    rig.Put(21, 1);
    rig.delivery.DrainAll();
    EXPECT_EQ(rig.writer.mEvents.back(), 21u);
}

// Four producers of 10,000 events each against completions that arrive inline
// or after a random number of cycles: every event reaches the unit exactly
// once, each producer's in its order, one block on the bus at a time.
TEST(MidiOutPump, StressOfFourProducersWithRandomCompletionDelays)
{
    constexpr uint32_t kProducers = 4;
    constexpr uint32_t kEach = 10000;

    // Completes each block either inside WriteMidiOutBlock itself (delay 0) or later on the
    // writer's own virtual clock, which the main thread runs. Both paths clear the flag and then
    // call BlockWritten.
    struct RandomLatencyWriter : MidiOutWriter {
        uint32_t WriteMidiOutBlock(const uint8_t* data, uint32_t length) override
        {
            EXPECT_EQ(inFlight.exchange(1), 0) << "two blocks in flight";
            std::vector<uint8_t> atIssue(data, data + length);
            auto complete = [this, data, length, atIssue] {
                EXPECT_EQ(std::vector<uint8_t>(data, data + length), atIssue) << "block overwritten in flight";
                for (uint32_t i = 0; i < length; i += 4) {
                    events.push_back(LoadBusQuadlet(data + i));
                }
                inFlight = 0;
                received += length / 4;
                pump->BlockWritten();
            };
            // random is the seeded mt19937 member, so the sequence of delays repeats from run to
            // run.
            const uint32_t delay = random() % 6;
            if (delay == 0) {
                complete();
            } else {
                // A delay of 1-5 becomes 0-4 cycles on the clock.
                clock.ScheduleAfter(delay - 1, complete);
            }
            return 0;
        }
        sim::VirtualClock clock;
        std::mt19937 random{20240611};
        MidiOutPump* pump = nullptr;
        std::atomic<int> inFlight{0};
        std::atomic<uint32_t> received{0};
        std::vector<MIDIEvent> events;
    };

    RandomLatencyWriter writer;
    MidiOutPump pump(writer);
    writer.pump = &pump;
    std::vector<std::thread> producers;
    for (uint32_t p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            for (uint32_t i = 0; i < kEach; ++i) {
                // The producer sits in the top four bits and the index below. A refused put is
                // retried after a yield until the ring has room.
                while (pump.PutMIDIEvent(p << 28 | i) != 0) {
                    std::this_thread::yield();
                }
            }
        });
    }
    // The main thread runs due completions until every event has arrived, yielding when no
    // callback is pending.
    while (writer.received.load() < kProducers * kEach) {
        if (!writer.clock.RunNext()) {
            std::this_thread::yield();
        }
    }
    for (auto& t : producers) {
        t.join();
    }
    // Runs any callbacks still scheduled after the last event arrived.
    while (writer.clock.RunNext()) {
    }

    std::array<uint32_t, kProducers> next{};
    // Per-producer counter: each producer's indexes must appear as 0, 1, 2, ... with no gap or
    // repeat.
    for (const MIDIEvent event : writer.events) {
        const uint32_t p = event >> 28;
        ASSERT_LT(p, kProducers);
        ASSERT_EQ(event & 0x0FFFFFFF, next[p]) << "producer " << p;
        ++next[p];
    }
    for (uint32_t p = 0; p < kProducers; ++p) {
        EXPECT_EQ(next[p], kEach);
    }
    EXPECT_FALSE(pump.IsBusy());
    EXPECT_EQ(pump.Queued(), 0u);
}
