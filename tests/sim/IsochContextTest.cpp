/*
 * Checks isochronous receive and transmit contexts against talker nodes on the bus's cycle. A
 * context works through its attached packet lists one slot per cycle, reports each slot done and
 * each list's completion, and counts cycles with no list as missed turns. A list is cancelled when
 * it is detached, from any thread, or when its context is destroyed. SlotList serves as the list
 * and records what it is told.
 */
#include "sim/Bus.h"
#include "sim/CycleTime.h"
#include "sim/IsochReceiveContext.h"
#include "sim/IsochTransmitContext.h"
#include "tests/sim/SimTestNodes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <thread>

using simtest::TalkerNode;

namespace {

// Slots over one buffer; records what the context tells it.
class SlotList : public sim::IsochPacketList {
public:
    // Every slot starts at the full slotBytes length over one contiguous buffer; a test may
    // shorten mLengths before attaching.
    SlotList(size_t count, uint32_t slotBytes) : mBytes(count * slotBytes), mSlotBytes(slotBytes), mLengths(count, slotBytes) {}
    size_t PacketCount() const override { return mLengths.size(); }
    Slot SlotAt(size_t index) override { return Slot{Data(index), mLengths[index], 1, 0}; }
    void OnPacketDone(size_t index) override
    {
        // The index is recorded before the hook runs, so a hook that detaches the list still
        // leaves its own index in mDone.
        mDone.push_back(index);
        if (mOnPacketDone) {
            mOnPacketDone(index);
        }
    }
    void OnListComplete(sim::IsochListStatus status) override { mCompletions.push_back(status); }
    uint8_t* Data(size_t index) { return mBytes.data() + index * mSlotBytes; }
    uint32_t Word(size_t index, size_t byte)
    {
        uint32_t word;
        std::memcpy(&word, Data(index) + byte, 4);
        return word;
    }

    std::vector<uint8_t> mBytes;
    uint32_t mSlotBytes;
    std::vector<uint32_t> mLengths;
    std::vector<size_t> mDone;
    std::vector<sim::IsochListStatus> mCompletions;
    std::function<void(size_t)> mOnPacketDone;
};

// clock is declared first so it exists when bus is built with it.
struct Machine {
    sim::VirtualClock clock;
    sim::Bus bus{clock};
};

} // namespace

TEST(IsochReceiveContext, PacketsLandInTheirSlotsWithStampAndHeaderInFront)
{
    Machine m;
    TalkerNode unit(2, 24);
    m.bus.Isoch().AddPort(&unit);
    // Running 8008 cycles passes the 8000 mark, so the stamps below carry a nonzero count from bit
    // 13.
    m.clock.RunFor(8000 + 8); // the unit talks from cycle 1 on
    sim::IsochReceiveContext receive(m.bus.Isoch(), 2);
    SlotList list(3, 40), small(1, 20);
    ASSERT_TRUE(receive.Lists().Attach(&list));
    ASSERT_TRUE(receive.Lists().Attach(&small));
    receive.Start(m.clock.Now() + 2);
    std::vector<sim::Cycles> completedAt;
    m.clock.RunUntil([&] { return !list.mCompletions.empty(); }, 100);
    EXPECT_EQ(m.clock.Now(), 8008u + 4); // first packet in cycle 8010, third in 8012
    for (size_t i = 0; i < 3; ++i) {
        const uint32_t cycle = 8010 + uint32_t(i);
        // The stamp for cycle 8010 is 1 << 13 | 10: the count of 8000s from bit 13 and the
        // remainder below it.
        EXPECT_EQ(list.Word(i, 0), (1u << 13) | (cycle - 8000)) << i;
        // The header holds the true length 24 in the top half, tag 1 from bit 14 and channel 2
        // from bit 8, then 0xA0 in the low byte.
        EXPECT_EQ(list.Word(i, 4), 24u << 16 | 1u << 14 | 2u << 8 | 0xA0u);
        // The payload starts after the 8 bytes of stamp and header; the unit has talked every
        // cycle from 1, so in cycle c its count is c - 1.
        EXPECT_EQ(list.Data(i)[8], uint8_t(cycle - 1)); // the talker's count
        EXPECT_EQ(list.Data(i)[8 + 23], 0xA5);
    }
    EXPECT_EQ(list.mDone, (std::vector<size_t>{0, 1, 2}));
    EXPECT_EQ(list.mCompletions, (std::vector{sim::IsochListStatus::Done}));
    // Cycle 8013 goes to the small list, whose 20 bytes hold the 8 in front and 12 of the 24
    // payload bytes.
    m.clock.RunFor(1);
    EXPECT_EQ(small.Word(0, 4) >> 16, 24u); // the true length, though only 12 bytes fit
    EXPECT_EQ(small.Data(0)[8 + 11], 0xA5);
    m.clock.RunFor(3);
    // With both lists used up, cycles 8014 to 8016 find no list and count as missed.
    EXPECT_EQ(receive.Lists().MissedTurns(), 3u);
    EXPECT_EQ(list.mCompletions.size(), 1u);
}

TEST(IsochTransmitContext, SlotsAreReadInTheCycleTheyGoOut)
{
    Machine m;
    TalkerNode unit(0, 0);
    m.bus.Isoch().AddPort(&unit);
    sim::IsochTransmitContext transmit(m.bus.Isoch(), 9);
    SlotList list(3, 32);
    list.mLengths = {8, 32, 16};
    std::memset(list.mBytes.data(), 0x11, list.mBytes.size());
    ASSERT_TRUE(transmit.Lists().Attach(&list));
    transmit.Start(0);
    // The first cycle sends slot 0; slot 1 is read only in its own cycle, so the bytes changed now
    // are the ones heard.
    m.clock.RunFor(1);
    std::memset(list.Data(1), 0x22, 32); // still with the bus, not yet sent
    m.clock.RunFor(4);
    ASSERT_EQ(unit.mHeard.size(), 3u);
    EXPECT_EQ(unit.mHeard[0].bytes, std::vector<uint8_t>(8, 0x11));
    EXPECT_EQ(unit.mHeard[1].bytes, std::vector<uint8_t>(32, 0x22));
    EXPECT_EQ(unit.mHeard[2].bytes.size(), 16u);
    EXPECT_EQ(unit.mHeard[2].channel, 9);
    EXPECT_EQ(unit.mHeard[2].tag, 1);
    EXPECT_EQ(list.mCompletions, (std::vector{sim::IsochListStatus::Done}));
    // Five cycles, three slots, two missed turns.
    EXPECT_EQ(transmit.Lists().MissedTurns(), 2u);
}

TEST(IsochListQueue, DetachCompletesAPendingListOnceAndADoneListNever)
{
    Machine m;
    sim::IsochTransmitContext transmit(m.bus.Isoch(), 1);
    SlotList done(1, 8), pending(5, 8), selfDetaching(4, 8);
    // Detaching its own list from inside OnPacketDone for slot 1 returns at once and cancels the
    // list there.
    selfDetaching.mOnPacketDone = [&](size_t index) {
        if (index == 1) {
            EXPECT_EQ(transmit.Lists().Detach(&selfDetaching), sim::IsochListQueue::DetachResult::Cancelled);
        }
    };
    ASSERT_TRUE(transmit.Lists().Attach(&done));
    ASSERT_TRUE(transmit.Lists().Attach(&selfDetaching));
    ASSERT_TRUE(transmit.Lists().Attach(&pending));
    // A list already attached is refused a second time.
    EXPECT_FALSE(transmit.Lists().Attach(&pending));
    transmit.Start(0);
    m.clock.RunFor(5); // done: 1 packet; selfDetaching: 2 then gone; pending: 2 of 5
    // done finished after its one packet, so it is no longer attached and gets no second
    // completion.
    EXPECT_EQ(transmit.Lists().Detach(&done), sim::IsochListQueue::DetachResult::NotAttached);
    EXPECT_EQ(transmit.Lists().Detach(&pending), sim::IsochListQueue::DetachResult::Cancelled);
    // A second detach finds nothing and completes nothing again.
    EXPECT_EQ(transmit.Lists().Detach(&pending), sim::IsochListQueue::DetachResult::NotAttached);
    m.clock.RunFor(10);
    EXPECT_EQ(done.mCompletions, (std::vector{sim::IsochListStatus::Done}));
    EXPECT_EQ(selfDetaching.mCompletions, (std::vector{sim::IsochListStatus::Cancelled}));
    EXPECT_EQ(selfDetaching.mDone, (std::vector<size_t>{0, 1}));
    EXPECT_EQ(pending.mCompletions, (std::vector{sim::IsochListStatus::Cancelled}));
    EXPECT_EQ(pending.mDone, (std::vector<size_t>{0, 1}));
}

TEST(IsochListQueue, DetachFromAnotherThreadWaitsForTheListsRunningCall)
{
    Machine m;
    sim::IsochTransmitContext transmit(m.bus.Isoch(), 1);
    SlotList list(8, 8);
    std::atomic<bool> inCall{false}, detaching{false}, callEnded{false};
    list.mOnPacketDone = [&](size_t index) {
        if (index != 0) {
            return;
        }
        inCall = true;
        while (!detaching) {
            std::this_thread::yield();
        }
        // These yields give Detach time to return early if it did not wait for the running call.
        for (int i = 0; i < 1000; ++i) {
            std::this_thread::yield();
        }
        callEnded = true;
    };
    transmit.Lists().Attach(&list);
    transmit.Start(0);
    std::thread bus([&] { m.clock.RunFor(8); });
    while (!inCall) {
        std::this_thread::yield();
    }
    detaching = true;
    EXPECT_EQ(transmit.Lists().Detach(&list), sim::IsochListQueue::DetachResult::Cancelled);
    // Detach returned only after the running OnPacketDone had ended.
    EXPECT_TRUE(callEnded);
    bus.join();
    // After the cancel no further slot is done although the bus thread runs 8 cycles.
    EXPECT_EQ(list.mDone, (std::vector<size_t>{0}));
    EXPECT_EQ(list.mCompletions, (std::vector{sim::IsochListStatus::Cancelled}));
}

TEST(IsochListQueue, DestroyingAContextCancelsItsLists)
{
    Machine m;
    SlotList list(3, 8);
    {
        sim::IsochReceiveContext receive(m.bus.Isoch(), 1);
        receive.Lists().Attach(&list);
    }
    // Leaving the scope destroys the context, which completes the still attached list once as
    // Cancelled.
    EXPECT_EQ(list.mCompletions, (std::vector{sim::IsochListStatus::Cancelled}));
}
