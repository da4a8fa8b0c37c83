/*
 * Checks that the bus numbers nodes in the order they were attached, renumbers the rest when one
 * is detached, tells each node its generation and number, and routes reads and writes by node
 * number, answering NoNode for a missing node.
 */
#include "sim/Bus.h"
#include "tests/sim/SimTestNodes.h"

#include <gtest/gtest.h>

TEST(Bus, AttachNumbersNodesAndRaisesTheGeneration)
{
    sim::VirtualClock clock;
    sim::Bus bus(clock);
    simtest::MemoryNode a(1), b(2);
    bus.Attach(&a);
    bus.Attach(&b);
    EXPECT_EQ(bus.Generation(), 2u);
    EXPECT_EQ(bus.NodeNumberOf(&a), 0);
    EXPECT_EQ(bus.NodeNumberOf(&b), 1);
    EXPECT_EQ(b.mGeneration, 2u);
    bus.Detach(&a);
    EXPECT_EQ(bus.NodeNumberOf(&b), 0);
    EXPECT_EQ(b.mNodeNumber, 0);
    EXPECT_FALSE(bus.NodeNumberOf(&a).has_value());
}

TEST(Bus, TransactionsReachTheNumberedNode)
{
    sim::VirtualClock clock;
    sim::Bus bus(clock);
    simtest::MemoryNode a(1);
    bus.Attach(&a);
    const uint8_t wire[4] = {0x11, 0x22, 0x33, 0x44};
    uint8_t back[4] = {};
    EXPECT_EQ(bus.Write(0, 8, wire, 4), sim::BusStatus::Complete);
    EXPECT_EQ(bus.Read(0, 8, back, 4), sim::BusStatus::Complete);
    EXPECT_EQ(std::memcmp(wire, back, 4), 0);
    EXPECT_EQ(bus.Read(5, 0, back, 4), sim::BusStatus::NoNode);
    // Offset 62 plus 4 bytes reaches 66, past MemoryNode's 64 bytes, so the node itself answers
    // AddressError.
    EXPECT_EQ(bus.Read(0, 62, back, 4), sim::BusStatus::AddressError);
}
