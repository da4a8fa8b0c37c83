/*
 * Checks the bus's isochronous cycle: each attached port may send once per cycle, every port hears
 * every packet in port order, a channel takes only one talker a cycle, packets above kMaxPayload
 * are refused, and the cycle event exists only while ports are attached.
 */
#include "sim/Bus.h"
#include "tests/sim/SimTestNodes.h"

#include <gtest/gtest.h>

using simtest::TalkerNode;

TEST(IsochCycles, EachPortTalksOnceACycleAndHearsEveryPacket)
{
    sim::VirtualClock clock;
    sim::Bus bus(clock);
    TalkerNode unit(3, 16), host(4, 8), listener(0, 0);
    bus.Isoch().AddPort(&unit);
    bus.Isoch().AddPort(&host);
    bus.Isoch().AddPort(&listener);
    clock.RunFor(8000);
    EXPECT_EQ(unit.mSent, 8000u);
    EXPECT_EQ(host.mSent, 8000u);
    // Two talkers over 8000 cycles give 16000 packets, heard as unit then host in each cycle.
    ASSERT_EQ(listener.mHeard.size(), 16000u);
    for (size_t i = 0; i < listener.mHeard.size(); i += 2) {
        const auto& fromUnit = listener.mHeard[i];
        EXPECT_EQ(fromUnit.cycle, i / 2 + 1);
        EXPECT_EQ(fromUnit.channel, 3);
        EXPECT_EQ(fromUnit.tag, 1);
        EXPECT_EQ(fromUnit.bytes.size(), 16u);
        // The unit's first byte is its count of packets sent before, i / 2.
        EXPECT_EQ(fromUnit.bytes[0], uint8_t(i / 2));
        EXPECT_EQ(listener.mHeard[i + 1].channel, 4);
    }
}

TEST(IsochCycles, OneTalkerPerChannelAndPacketsOfAtMostTheLimit)
{
    sim::VirtualClock clock;
    sim::Bus bus(clock);
    // second shares channel 7 with first, which was added earlier and so is heard each cycle while
    // second is refused.
    TalkerNode first(7, 8), second(7, 8), oversize(8, sim::IsochCycle::kMaxPayload + 1), listener(0, 0);
    for (TalkerNode* node : {&first, &second, &oversize, &listener}) {
        bus.Isoch().AddPort(node);
    }
    clock.RunFor(10);
    EXPECT_EQ(first.mSent, 10u);
    EXPECT_EQ(second.mRefused, 10u);
    EXPECT_EQ(oversize.mRefused, 10u);
    EXPECT_EQ(listener.mHeard.size(), 10u);
}

TEST(IsochCycles, TheCycleRunsOnlyWhilePortsAreAttached)
{
    sim::VirtualClock clock;
    sim::Bus bus(clock);
    TalkerNode unit(1, 4);
    EXPECT_EQ(clock.PendingEvents(), 0u);
    bus.Isoch().AddPort(&unit);
    clock.RunFor(5);
    bus.Isoch().RemovePort(&unit);
    clock.RunFor(5);
    EXPECT_EQ(unit.mSent, 5u);
    // Removing the last port leaves no event pending on the clock.
    EXPECT_EQ(clock.PendingEvents(), 0u);
}
