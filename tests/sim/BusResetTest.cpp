/*
 * Checks the simulated bus: renumbering nodes on reset and the generation count, scripted node
 * number reads, the cycle time made from the virtual clock, and how submitted reads and writes
 * reach their node and answer through the response queue. A refused reset leaves the generation
 * unchanged; a reset raises it by one.
 */
#include "sim/Bus.h"
#include "sim/CycleTime.h"
#include "sim/HostNode.h"
#include "tests/sim/SimTestNodes.h"

#include <gtest/gtest.h>

#include <stdexcept>

using simtest::MemoryNode;

TEST(BusReset, ExplicitNumbersRenumberAndRaiseTheGeneration)
{
    sim::VirtualClock clock;
    sim::Bus bus(clock);
    MemoryNode a(1), b(2);
    bus.Attach(&a);
    bus.Attach(&b);
    // Node a becomes 5 and node b 0, in the order they were attached; the generation goes from 2
    // to 3.
    bus.Reset({5, 0});
    EXPECT_EQ(bus.Generation(), 3u);
    EXPECT_EQ(bus.NodeNumberOf(&a), 5);
    EXPECT_EQ(bus.NodeAt(0), &b);
    EXPECT_EQ(a.mNodeNumber, 5);
    EXPECT_EQ(b.mGeneration, 3u);
}

TEST(BusReset, BadNumberingsAreRefused)
{
    // Too few numbers, too many, a duplicate, and 63 are each refused.
    const std::vector<std::vector<uint16_t>> bad = {{0}, {0, 1, 2}, {4, 4}, {0, 63}};
    for (const auto& numbers : bad) {
        sim::VirtualClock clock;
        sim::Bus bus(clock);
        MemoryNode a(1), b(2);
        bus.Attach(&a);
        bus.Attach(&b);
        EXPECT_THROW(bus.Reset(numbers), std::invalid_argument) << numbers.size();
        EXPECT_EQ(bus.Generation(), 2u);
    }
}

TEST(BusReset, ScriptedNumberReadsResetOnlyWhenTheNumberChanges)
{
    sim::VirtualClock clock;
    sim::Bus bus(clock);
    sim::HostNode host(0x100);
    MemoryNode unit(1);
    bus.Attach(&host);
    // Each attach has raised the generation by one.
    bus.Attach(&unit); // host 0, unit 1, generation 2
    // Reads of the unit's number return these values in turn, and a reset happens only when the
    // value differs from its current number.
    bus.ScriptNodeNumberReads(&unit, {1, 0, 3, 3});
    struct Read {
        uint16_t unit;
        uint32_t generation;
        uint16_t host;
    };
    // Reading 0 takes the host's number, so the host moves to 1; the last read, past the script,
    // keeps 3 with no reset.
    const Read expected[] = {{1, 2, 0}, {0, 3, 1}, {3, 4, 1}, {3, 4, 1}, {3, 4, 1}};
    for (const Read& row : expected) {
        EXPECT_EQ(bus.ReadNodeNumber(&unit), row.unit);
        EXPECT_EQ(bus.Generation(), row.generation);
        EXPECT_EQ(bus.HostNodeNumber(), row.host);
        EXPECT_EQ(unit.mNodeNumber, row.unit);
    }
    // A detached node has no number to read.
    bus.Detach(&unit);
    EXPECT_FALSE(bus.ReadNodeNumber(&unit).has_value());
}

TEST(BusReset, CycleTimeFollowsTheVirtualClock)
{
    struct Row {
        sim::Cycles now;
        uint32_t seconds, cycle;
    };
    // 8000 cycles are one second and seconds wrap at 128, so 128 s and 5 cycles reads as 0 s and
    // cycle 5.
    const Row rows[] = {{0, 0, 0}, {7999, 0, 7999}, {8000, 1, 0}, {128 * 8000 + 5, 0, 5}, {127 * 8000 + 7999, 127, 7999}};
    for (const Row& row : rows) {
        const uint32_t value = sim::CycleTimeAt(row.now);
        EXPECT_EQ(sim::CycleTimeSeconds(value), row.seconds);
        EXPECT_EQ(sim::CycleTimeCycle(value), row.cycle);
        // The low 12 bits are left 0 in each of these values.
        EXPECT_EQ(value & 0xFFF, 0u);
    }
    sim::VirtualClock clock;
    sim::Bus bus(clock);
    clock.RunFor(8000 + 42);
    // 8042 cycles read as 1 s, cycle 42.
    EXPECT_EQ(bus.CycleTime(), sim::PackCycleTime(1, 42, 0));
}

TEST(BusReset, CyclesUntilACycleTimeWrapsAndTreatsThePastAsNow)
{
    struct Row {
        sim::Cycles now;
        uint32_t target;
        sim::Cycles expected;
    };
    const Row rows[] = {
        {100, sim::PackCycleTime(0, 4196, 0), 4096},
        {127 * 8000 + 7999, sim::PackCycleTime(0, 4095, 0), 4096}, // across the 128 s wrap
        {5000, sim::PackCycleTime(0, 4000, 0), 0},                  // already past
        {5000, sim::PackCycleTime(0, 5000, 77), 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(sim::CyclesUntil(row.now, row.target), row.expected) << row.now;
    }
}

TEST(BusReset, SubmittedTransactionsReachTheNodeAtOnceAndAnswerThroughTheResponses)
{
    sim::VirtualClock clock;
    sim::Bus bus(clock);
    MemoryNode unit(1);
    bus.Attach(&unit);
    const uint8_t wire[4] = {0x11, 0x22, 0x33, 0x44};
    std::vector<sim::BusStatus> answers;
    auto done = [&](sim::BusStatus status) { answers.push_back(status); };

    // Queued holds each response until the queue is drained.
    bus.Responses().SetMode(sim::DeliveryMode::Queued);
    bus.SubmitWrite(0, 8, wire, 4, done);
    // Node 9 is not on the bus, so this write answers NoNode.
    bus.SubmitWrite(9, 8, wire, 4, done);
    EXPECT_EQ(unit.mSpace[8], 0x11); // the write is there before its response
    EXPECT_TRUE(answers.empty());
    // Draining delivers both held responses in submit order and returns their count.
    EXPECT_EQ(bus.Responses().DrainAll(), 2u);
    EXPECT_EQ(answers, (std::vector{sim::BusStatus::Complete, sim::BusStatus::NoNode}));

    // Never drops each response, so the callback is not called and the drop is counted.
    bus.Responses().SetMode(sim::DeliveryMode::Never);
    uint8_t back[4] = {};
    bus.SubmitRead(0, 8, back, 4, done);
    // The read's data arrives at once, with no response needed.
    EXPECT_EQ(back[3], 0x44);
    EXPECT_EQ(answers.size(), 2u);
    EXPECT_EQ(bus.Responses().DroppedCount(), 1u);
}
