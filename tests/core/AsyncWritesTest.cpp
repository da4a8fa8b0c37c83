/*
 * Tests AsyncWrites, which sends quadlet and block writes to a simulated unit over a simulated bus
 * and reports each result to a callback with its context pointer. The fixture attaches one main
 * unit and sets a delivery latency of 3. Each test chooses how completions are delivered and
 * settles them. Writes are tagged with a purpose pointer, and in-flight counts are kept per
 * purpose. Injection calls make chosen writes fail to issue or complete with a given bus status.
 */
#include "tests/core/support/AsyncWrites.h"

#include "platform/kernel/Irql.h"
#include "protocol/UnitRegisters.h"
#include "sim/Unit.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using coretest::AsyncWrites;
using sim::DeliveryMode;

namespace {

// The counters are atomic because in Worker mode Record runs on another thread. mStatus starts at
// 0xFFFFFFFF, so a callback that never ran is visible.
struct Seen {
    std::atomic<int> mCalls{0};
    std::atomic<uint32_t> mStatus{0xFFFFFFFF};
    std::atomic<bool> mAtDispatch{false};
    std::thread::id mThread;
};

// Records the status, whether the call ran at dispatch level, and the thread; mCalls is
// incremented last.
void Record(void* context, uint32_t status)
{
    Seen& seen = *static_cast<Seen*>(context);
    seen.mStatus = status;
    seen.mAtDispatch = kernel::CurrentIrql() == kernel::Irql::Dispatch;
    seen.mThread = std::this_thread::get_id();
    ++seen.mCalls;
}

class AsyncWritesTest : public ::testing::Test {
protected:
    // Members are built in declaration order, and clock is declared before bus and delivery, which
    // take it.
    AsyncWritesTest() : bus(clock), delivery(clock), unit(sim::MainUnitIdentity(0x1234)), writes(bus, delivery)
    {
        bus.Attach(&unit);
        delivery.SetLatency(3);
    }

    // Scheduled advances the clock 10 cycles, past the latency of 3. Queued drains the queue, and
    // Worker waits for the worker to go idle. Inline has nothing pending.
    void Settle()
    {
        switch (delivery.Mode()) {
        case DeliveryMode::Scheduled: clock.RunFor(10); break;
        case DeliveryMode::Queued: delivery.DrainAll(); break;
        case DeliveryMode::Worker: delivery.WaitWorkerIdle(); break;
        default: break;
        }
    }

    uint32_t WriteQuadlet(uint32_t offset, uint32_t* value, Seen& seen)
    {
        return writes.WriteQuadlet(kPurpose, Node(), offset, value, Record, &seen);
    }

    // Dereferences the optional node number; the constructor attached the unit, so it has one.
    uint16_t Node() const { return *bus.NodeNumberOf(&unit); }

    const int purposeTag = 0;
    // Only the address matters: it serves as the purpose key.
    const void* const kPurpose = &purposeTag;

    sim::VirtualClock clock;
    sim::Bus bus;
    sim::CompletionDelivery delivery;
    sim::Unit unit;
    AsyncWrites writes;
};

} // namespace

TEST_F(AsyncWritesTest, EveryDeliveryReachesTheUnitAndCompletesAtDispatch)
{
    for (DeliveryMode mode : {DeliveryMode::Inline, DeliveryMode::Scheduled, DeliveryMode::Queued, DeliveryMode::Worker}) {
        SCOPED_TRACE(int(mode));
        delivery.SetMode(mode);
        // Reset each round, so the in-flight check can tell the new value has not arrived.
        unit.SetRegister(protocol::kRegOverload, 0);
        Seen seen;
        uint32_t word = 0x11223344;
        ASSERT_EQ(WriteQuadlet(protocol::kRegOverload, &word, seen), coretest::kIssued);
        const uint8_t wire[4] = {0x11, 0x22, 0x33, 0x44};
        // The word is rewritten in place as bytes 11 22 33 44, so the caller's variable holds bus
        // order on return.
        EXPECT_EQ(std::memcmp(&word, wire, 4), 0) << "swapped to bus order in place";
        EXPECT_EQ(kernel::CurrentIrql(), kernel::Irql::Passive);
        // Inline completes inside the call. Scheduled and Queued stay in flight until Settle.
        // Worker may finish at any time, so it is not checked here.
        if (mode == DeliveryMode::Inline) {
            EXPECT_EQ(seen.mCalls, 1) << "completed inside the call";
        } else if (mode == DeliveryMode::Scheduled || mode == DeliveryMode::Queued) {
            EXPECT_EQ(seen.mCalls, 0);
            EXPECT_EQ(unit.Register(protocol::kRegOverload), 0u) << "still in flight";
            EXPECT_EQ(writes.InFlight(kPurpose), 1u);
        }
        Settle();
        EXPECT_EQ(seen.mCalls, 1);
        EXPECT_EQ(seen.mStatus, coretest::kWriteStatusOk);
        EXPECT_TRUE(seen.mAtDispatch);
        // Only Worker mode runs the callback on another thread.
        EXPECT_EQ(seen.mThread != std::this_thread::get_id(), mode == DeliveryMode::Worker);
        EXPECT_EQ(unit.Register(protocol::kRegOverload), 0x11223344u);
        EXPECT_EQ(writes.InFlight(kPurpose), 0u);
    }
}

TEST_F(AsyncWritesTest, AWriteNotIssuedTouchesNothingAndNeverCompletes)
{
    delivery.SetMode(DeliveryMode::Inline);
    for (uint32_t result : {coretest::kIssueFailed, coretest::kIssueNoMemory}) {
        // The rule hits one write to kRegLed; the kRegFader write just below is unaffected.
        writes.InjectIssueResult(result, 1, protocol::kRegLed);
        Seen other;
        uint32_t otherWord = 7;
        ASSERT_EQ(WriteQuadlet(protocol::kRegFader, &otherWord, other), coretest::kIssued) << "another offset";

        Seen seen;
        uint32_t word = 0x00010005;
        EXPECT_EQ(WriteQuadlet(protocol::kRegLed, &word, seen), result);
        EXPECT_EQ(word, 0x00010005u) << "not swapped";
        EXPECT_EQ(seen.mCalls, 0);
        EXPECT_TRUE(unit.WritesTo(protocol::kRegLed).empty());

        // The rule hit once, so this write is issued and completes normally.
        EXPECT_EQ(WriteQuadlet(protocol::kRegLed, &word, seen), coretest::kIssued) << "the rule is used up";
        EXPECT_EQ(seen.mCalls, 1);
        unit.ClearAccesses();
    }
    // One write went unissued in each of the two rounds.
    EXPECT_EQ(writes.NotIssuedCount(), 2u);
}

TEST_F(AsyncWritesTest, BusFailuresCompleteWithTheirStatus)
{
    delivery.SetMode(DeliveryMode::Inline);
    // kEveryWrite makes every write to kRegLed complete with the no-node status without touching
    // the unit.
    writes.InjectBusStatus(coretest::kWriteStatusNoNode, AsyncWrites::kEveryWrite, protocol::kRegLed);
    Seen lost;
    uint32_t word = 1;
    ASSERT_EQ(WriteQuadlet(protocol::kRegLed, &word, lost), coretest::kIssued);
    EXPECT_EQ(lost.mStatus, coretest::kWriteStatusNoNode);
    EXPECT_TRUE(unit.Accesses().empty()) << "lost on the bus";

    Seen badAddress;
    // 68 bytes overruns the 64-byte MIDI window by 4.
    const uint8_t bytes[68] = {};
    writes.WriteBlock(kPurpose, Node(), protocol::kMidiOutWindow, bytes, sizeof bytes, Record, &badAddress);
    EXPECT_EQ(badAddress.mStatus, coretest::kWriteStatusAddressError) << "past the 64-byte window";

    unit.SetGone(true);
    Seen gone;
    word = 1;
    writes.WriteQuadlet(kPurpose, Node(), protocol::kRegFader, &word, Record, &gone);
    EXPECT_EQ(gone.mStatus, coretest::kWriteStatusNoNode);
}

TEST_F(AsyncWritesTest, ABlockTravelsAsTheCallerHoldsItWhenItLeaves)
{
    delivery.SetMode(DeliveryMode::Queued);
    uint8_t block[8] = {0x91, 0x3C, 0x40, 0x00, 0x81, 0x3C, 0x00, 0x00};
    Seen seen;
    ASSERT_EQ(writes.WriteBlock(kPurpose, Node(), protocol::kMidiOutWindow, block, sizeof block, Record, &seen),
              coretest::kIssued);
    // The unit receives the bytes as they are at delivery, not at issue, so this change shows up
    // in the access.
    block[7] = 0x55; // reused while in flight: the unit sees it
    delivery.DrainAll();
    const std::vector<sim::UnitAccess> accesses = unit.Accesses();
    ASSERT_EQ(accesses.size(), 1u);
    EXPECT_EQ(accesses[0].mKind, sim::UnitAccess::Kind::BlockWrite);
    EXPECT_EQ(accesses[0].mBytes, std::vector<uint8_t>(block, block + sizeof block));
}

TEST_F(AsyncWritesTest, InFlightIsCountedPerPurpose)
{
    delivery.SetMode(DeliveryMode::Queued);
    // The address of a distinct static gives a second purpose key.
    static const int kOtherPurpose = 0;
    uint32_t words[3] = {1, 2, 3};
    Seen seen;
    WriteQuadlet(protocol::kRegLed, &words[0], seen);
    WriteQuadlet(protocol::kRegLed, &words[1], seen);
    writes.WriteQuadlet(&kOtherPurpose, Node(), protocol::kRegFader, &words[2], Record, &seen);
    EXPECT_EQ(writes.InFlight(kPurpose), 2u);
    EXPECT_EQ(writes.InFlightTotal(), 3u);
    delivery.DrainAll();
    EXPECT_EQ(writes.InFlightTotal(), 0u);
    // MaxInFlight keeps each purpose's peak after everything has drained: 2 for kPurpose, 1 for
    // the other.
    EXPECT_EQ(writes.MaxInFlight(kPurpose), 2u);
    EXPECT_EQ(writes.MaxInFlight(&kOtherPurpose), 1u);
    EXPECT_EQ(writes.IssuedCount(), 3u);
}
