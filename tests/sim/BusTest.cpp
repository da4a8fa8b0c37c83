#include "sim/Bus.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

class EchoNode : public sim::BusNode {
public:
    explicit EchoNode(uint64_t guid) : mGuid(guid) {}
    uint64_t Guid() const override { return mGuid; }
    sim::BusStatus Read(uint64_t offset, uint8_t* data, size_t length) override
    {
        if (offset + length > sizeof(mSpace)) {
            return sim::BusStatus::AddressError;
        }
        std::memcpy(data, mSpace + offset, length);
        return sim::BusStatus::Complete;
    }
    sim::BusStatus Write(uint64_t offset, const uint8_t* data, size_t length) override
    {
        if (offset + length > sizeof(mSpace)) {
            return sim::BusStatus::AddressError;
        }
        std::memcpy(mSpace + offset, data, length);
        return sim::BusStatus::Complete;
    }
    void OnBusReset(uint32_t generation, uint16_t nodeNumber) override
    {
        mGeneration = generation;
        mNodeNumber = nodeNumber;
    }
    uint32_t mGeneration = 0;
    uint16_t mNodeNumber = 0xFFFF;

private:
    uint64_t mGuid;
    uint8_t mSpace[64] = {};
};

} // namespace

TEST(Bus, AttachNumbersNodesAndRaisesTheGeneration)
{
    sim::VirtualClock clock;
    sim::Bus bus(clock);
    EchoNode a(1), b(2);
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
    EchoNode a(1);
    bus.Attach(&a);
    const uint8_t wire[4] = {0x11, 0x22, 0x33, 0x44};
    uint8_t back[4] = {};
    EXPECT_EQ(bus.Write(0, 8, wire, 4), sim::BusStatus::Complete);
    EXPECT_EQ(bus.Read(0, 8, back, 4), sim::BusStatus::Complete);
    EXPECT_EQ(std::memcmp(wire, back, 4), 0);
    EXPECT_EQ(bus.Read(5, 0, back, 4), sim::BusStatus::NoNode);
    EXPECT_EQ(bus.Read(0, 62, back, 4), sim::BusStatus::AddressError);
}
