/*
 * Checks UnitPlaybackStream directly, with no bus: how it validates packets, counts faults and
 * keeps samples. HostPacket builds a packet with 0xC2, DBS, a flag byte and the low byte of DBC in
 * the first quadlet, the format in the second, then dbs*frames numbered sample quadlets. Sent
 * feeds packets one cycle apart, starting at cycle 100, into a single UnitStreamFaults. Each fault
 * case sends one valid packet first, so the packet under test is checked as a continuation.
 */
#include "sim/UnitPlaybackStream.h"

#include "sim/WireQuadlet.h"

#include <gtest/gtest.h>

#include <vector>

using sim::UnitPlaybackStream;
using sim::UnitStreamFaults;

namespace {

struct HostPacket {
    uint32_t dbs;
    uint32_t dbc;
    uint32_t frames;
    uint32_t q1 = 0xBE000000;
    uint32_t flags = 0;
    // A positive value appends zero bytes after the samples. A negative value truncates the built
    // packet, so -4 on a header-only packet leaves 4 bytes.
    int32_t extraBytes = 0; // added to (or taken from) the length

    std::vector<uint8_t> Bytes(uint32_t firstSample = 0) const
    {
        // Sample quadlets hold firstSample + i, so a test can tell which channel and frame each
        // captured value came from.
        std::vector<uint8_t> bytes(8 + 4 * dbs * frames + (extraBytes > 0 ? extraBytes : 0));
        sim::StoreWireQuadlet(bytes.data(), 0xC2u << 24 | dbs << 16 | flags << 8 | (dbc & 0xFF));
        sim::StoreWireQuadlet(bytes.data() + 4, q1);
        for (uint32_t i = 0; i < dbs * frames; ++i) {
            sim::StoreWireQuadlet(bytes.data() + 8 + 4 * i, firstSample + i);
        }
        if (extraBytes < 0) {
            bytes.resize(bytes.size() + extraBytes);
        }
        return bytes;
    }
};

struct Sent {
    UnitStreamFaults faults;
    UnitPlaybackStream stream;
    sim::Cycles cycle = 100;

    void Send(const HostPacket& packet, uint32_t mask)
    {
        const std::vector<uint8_t> bytes = packet.Bytes();
        // The post-increment keeps consecutive sends exactly one cycle apart, so no missed cycles
        // are counted unless a test moves the cycle itself.
        stream.OnPacket(cycle++, bytes.data(), bytes.size(), mask, faults);
    }
};

} // namespace

TEST(PlaybackStream, EachMalformedPacketCountsItsFault)
{
    constexpr uint32_t kMask = 0xF; // four outputs
    struct Case {
        const char* name;
        HostPacket packet;
        // A pointer to the one counter the case must raise; the Total check then proves no other
        // counter moved.
        uint64_t UnitStreamFaults::*counter;
    };
    const Case cases[] = {
        {"wrong dbs", {.dbs = 5, .dbc = 6, .frames = 6}, &UnitStreamFaults::mWrongDbs},
        {"dbc jump", {.dbs = 4, .dbc = 7, .frames = 6}, &UnitStreamFaults::mDbcJumps},
        {"ragged length", {.dbs = 4, .dbc = 6, .frames = 6, .extraBytes = 4}, &UnitStreamFaults::mBadLength},
        {"header-only with bytes", {.dbs = 0, .dbc = 6, .frames = 0, .extraBytes = 12}, &UnitStreamFaults::mBadLength},
        {"wrong format", {.dbs = 4, .dbc = 6, .frames = 6, .q1 = 0xBF000000}, &UnitStreamFaults::mBadHeader},
        {"flag byte", {.dbs = 4, .dbc = 6, .frames = 6, .flags = 0x80}, &UnitStreamFaults::mBadHeader},
        {"shorter than a header", {.dbs = 0, .dbc = 6, .frames = 0, .extraBytes = -4}, &UnitStreamFaults::mBadHeader},
        {"oversize", {.dbs = 4, .dbc = 6, .frames = 68}, &UnitStreamFaults::mOversize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sent sent;
        // A valid 4-quadlet, 6-frame packet at DBC 0 means the case packet at DBC 6 continues it
        // correctly, unless the case breaks continuity on purpose. Oversize uses 68 frames, i.e. 8
        // + 68*16 bytes.
        sent.Send({4, 0, 6}, kMask);
        sent.Send(c.packet, kMask);
        EXPECT_EQ(sent.faults.*c.counter, 1u);
        EXPECT_EQ(sent.faults.Total(), 1u);
    }
}

TEST(PlaybackStream, DbcContinuesByFramesAndRestartsAfterAPacketWithoutBlocks)
{
    Sent sent;
    sent.Send({2, 250, 6}, 0x3);
    // DBC advances by frames modulo 256: 250 + 6 = 256 wraps to 0, and 0 + 5 expects 5 next.
    sent.Send({2, 0, 5}, 0x3); // 250 + 6 wraps to 0
    sent.Send({0, 99, 0}, 0x3);
    sent.Send({2, 17, 6}, 0x3); // any DBC after an empty packet
    sent.Send({2, 23, 6}, 0x3);
    EXPECT_EQ(sent.faults.Total(), 0u);
    // Frames counted are 6 + 5 + 0 + 6 + 6 = 23. The next expected DBC is 23 + 6 = 29, so 30
    // counts as one jump.
    EXPECT_EQ(sent.stream.FramesReceived(), 23u);

    sent.Send({2, 30, 6}, 0x3);
    EXPECT_EQ(sent.faults.mDbcJumps, 1u);

    // With no output, the host's header-only packets advance its counter and
    // carry nothing the unit could check.
    Sent none;
    // With mask 0 the DBCs repeat (12, 12) and jump (200) without raising any fault.
    for (uint32_t dbc : {0u, 6u, 12u, 12u, 200u}) {
        none.Send({0, dbc, 0}, 0);
    }
    EXPECT_EQ(none.faults.Total(), 0u);
}

TEST(PlaybackStream, CyclesWithoutAPacketBetweenTwoPacketsAreCounted)
{
    Sent sent;
    sent.Send({0, 0, 0}, 0);
    // The first send leaves cycle at 101; adding 3 makes the next packet arrive at 104, so cycles
    // 101 to 103 are counted missed.
    sent.cycle += 3;
    sent.Send({0, 0, 0}, 0);
    EXPECT_EQ(sent.faults.mMissedCycles, 3u);
    sent.stream.Restart();
    sent.cycle += 50;
    sent.Send({0, 0, 0}, 0);
    EXPECT_EQ(sent.faults.mMissedCycles, 3u) << "a restart forgets the last packet";
}

TEST(PlaybackStream, SamplesAreKeptPerEnabledChannelInAscendingOrder)
{
    // With DBS 3, the block quadlets go to the enabled channels in ascending bit order: 2, then 9,
    // then 17.
    const uint32_t mask = 1u << 2 | 1u << 9 | 1u << 17;
    UnitStreamFaults faults;
    UnitPlaybackStream stream;
    // Five samples per channel, but 2 + 4 = 6 frames arrive. Each channel drops one, giving 3
    // dropped in total.
    stream.SetCaptureLimit(5);
    const std::vector<uint8_t> bytes = HostPacket{3, 0, 2}.Bytes(0x100);
    stream.OnPacket(1, bytes.data(), bytes.size(), mask, faults);
    const std::vector<uint8_t> more = HostPacket{3, 2, 4}.Bytes(0x200);
    stream.OnPacket(2, more.data(), more.size(), mask, faults);
    EXPECT_EQ(faults.Total(), 0u);

    UnitPlaybackStream::ChannelSamples samples = stream.TakeSamples();
    EXPECT_EQ(samples[2], (std::vector<uint32_t>{0x100, 0x103, 0x200, 0x203, 0x206}));
    EXPECT_EQ(samples[9], (std::vector<uint32_t>{0x101, 0x104, 0x201, 0x204, 0x207}));
    EXPECT_EQ(samples[17], (std::vector<uint32_t>{0x102, 0x105, 0x202, 0x205, 0x208}));
    EXPECT_TRUE(samples[0].empty());
    EXPECT_EQ(stream.SamplesDropped(), 3u);
    // TakeSamples hands over what was captured and leaves the store empty.
    EXPECT_TRUE(stream.TakeSamples()[2].empty());
}
