// The transmit packets of a half, built from the frame counts the unit sent.
#include "tests/core/support/EngineTestDevice.h"

#include "busdriver/core/BusQuadlet.h"
#include "busdriver/core/IsochPacket.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using coretest::EngineTestDevice;

// Holds one transmit slot as read back: length, DBS and DBC. The defaulted equality lets whole
// vectors be compared, and the stream operator prints them when a comparison fails.
struct Built {
    uint32_t length;
    uint32_t dbs;
    uint32_t dbc;
    friend bool operator==(const Built&, const Built&) = default;
};

std::ostream& operator<<(std::ostream& out, const Built& b)
{
    return out << "{" << b.length << ", DBS " << b.dbs << ", DBC " << b.dbc << "}";
}

// Each length is 8 header bytes plus 4 × DBS × frames, so four outputs and six frames give 8 + 96
// = 104. The DBC advances by the frames sent (0, 6, 11, then 17) even when DBS is 0. An empty ring
// sends the nominal count: six frames at 44100 and twelve at 96000.
TEST(StreamTransmit, BuildRows)
{
    struct Row {
        const char* name;
        uint32_t rate;
        uint32_t outputMask;
        uint32_t startDbc;
        std::vector<uint32_t> ring;
        uint32_t packets;
        std::vector<Built> built;
        uint32_t dbcAfter;
        bool broken;
    };
    const Row rows[] = {
        {.name = "four outputs", .rate = 44100, .outputMask = 0xF, .startDbc = 0, .ring = {6, 5, 6},
         .packets = 3, .built = {{104, 4, 0}, {88, 4, 6}, {104, 4, 11}}, .dbcAfter = 17, .broken = false},
        {.name = "no output: header only, the counter still runs", .rate = 44100, .outputMask = 0, .startDbc = 0, .ring = {6, 6},
         .packets = 2, .built = {{8, 0, 0}, {8, 0, 6}}, .dbcAfter = 12, .broken = false},
        {.name = "an empty ring sends the nominal count", .rate = 44100, .outputMask = 0x3, .startDbc = 0, .ring = {},
         .packets = 2, .built = {{56, 2, 0}, {56, 2, 6}}, .dbcAfter = 12, .broken = false},
        {.name = "nominal at 96 kHz", .rate = 96000, .outputMask = 0x1, .startDbc = 0, .ring = {},
         .packets = 1, .built = {{56, 1, 0}}, .dbcAfter = 12, .broken = false},
        {.name = "the counter wraps", .rate = 48000, .outputMask = 0x1, .startDbc = 253, .ring = {6, 6},
         .packets = 2, .built = {{32, 1, 253}, {32, 1, 3}}, .dbcAfter = 265, .broken = false},
        {.name = "more frames than the slot holds go out empty", .rate = 96000, .outputMask = 0x3FFFF, .startDbc = 0,
         .ring = {15, 16, 6}, .packets = 3, .built = {{1088, 18, 0}, {8, 0, 15}, {440, 18, 15}}, .dbcAfter = 21, .broken = true},
    };
    for (const Row& row : rows) {
        core::DriverContext driver;
        EngineTestDevice device(driver);
        device.SettleStream(row.rate, 256, 0, row.outputMask);
        device.mTransmitDbc = row.startDbc;
        // The ring is filled with per-packet frame counts, and the write index at its end marks
        // all of them as available.
        for (uint32_t i = 0; i < row.ring.size(); ++i) {
            device.mBlockRing[i] = row.ring[i];
        }
        device.mRingWrite = uint32_t(row.ring.size());
        device.mTxPacketsA = row.packets;
        device.BuildTransmitPackets(0, 256);

        std::vector<Built> built;
        for (uint32_t i = 0; i < row.packets; ++i) {
            const uint8_t* slot = device.mTxSlotsA[i];
            const core::CipQuadlet0 q0 = core::DecodeCipQuadlet0(core::LoadBusQuadlet(slot));
            // Each packet, empty or full, must carry the same SID, zero flags and the fixed second
            // quadlet.
            EXPECT_EQ(q0.mSid, 0xC2) << row.name;
            EXPECT_EQ(q0.mFlags, 0) << row.name;
            EXPECT_EQ(core::LoadBusQuadlet(slot + 4), core::kCipQuadlet1) << row.name;
            built.push_back({device.mTxLengthsA[i], q0.mDbs, q0.mDbc});
        }
        EXPECT_EQ(built, row.built) << row.name;
        EXPECT_EQ(device.mTransmitDbc, row.dbcAfter) << row.name;
        EXPECT_EQ(device.IsStreamBroken(), row.broken) << row.name;
        // The output list describes exactly the frames that go out.
        uint32_t frames = 0;
        for (const Built& b : built) {
            // Recovers the frames from the length: a 104-byte packet with DBS 4 gives 96 / 16 = 6.
            // Header-only packets add nothing.
            frames += b.dbs == 0 ? 0 : (b.length - 8) / (4 * b.dbs);
        }
        // With no output channels there are no frames to describe, so the lists are not checked.
        if (row.outputMask != 0) {
            EXPECT_EQ(device.mOutputListA.mFrames + device.mOutputListB.mFrames, frames) << row.name;
        }
    }
}

// A packet the output lists cannot take must go out header-only, and the stream must break. Here
// that happens either because the segment list is already full or because the packet would cross
// the second buffer split.
TEST(StreamTransmit, APacketTheListsCannotDescribeGoesOutEmpty)
{
    struct Row {
        const char* name;
        uint32_t presetSegments;
        uint32_t packets;
        uint32_t firstEmpty;
    };
    const Row rows[] = {
        {"a full list", core::kMaxSegments, 2, 0},
        {"a second split", 0, 12, 10}, // buffers of 32: packet 10 would end past frame 64
    };
    for (const Row& row : rows) {
        core::DriverContext driver;
        EngineTestDevice device(driver);
        device.SettleStream(48000, 32, 0, 0x3);
        device.mOutputListA.mSegmentCount = row.presetSegments;
        device.mTxPacketsA = row.packets;
        device.BuildTransmitPackets(0, 32); // six frames a packet from the empty ring
        EXPECT_TRUE(device.IsStreamBroken()) << row.name;
        const uint8_t* slot = device.mTxSlotsA[row.firstEmpty];
        const core::CipQuadlet0 q0 = core::DecodeCipQuadlet0(core::LoadBusQuadlet(slot));
        EXPECT_EQ(device.mTxLengthsA[row.firstEmpty], 8u) << row.name;
        EXPECT_EQ(q0.mDbs, 0u) << row.name;
        // Each packet before the empty one advanced the counter by six, so the empty packet
        // carries 6 × its index.
        EXPECT_EQ(q0.mDbc, 6 * row.firstEmpty) << row.name;
        // Even after a refusal, neither list may describe more frames than the 32-frame buffer.
        EXPECT_LE(device.mOutputListA.mFrames, 32u);
        EXPECT_LE(device.mOutputListB.mFrames, 32u);
    }
}

// Empty packets get a fixed header whose first quadlet carries the counter's low byte (0x34 of
// 0x1234). Each length is set to 8, and the counter itself does not move.
TEST(StreamTransmit, EmptyPacketsCarryTheCounterAndLengthEight)
{
    core::DriverContext driver;
    EngineTestDevice device(driver);
    device.mTransmitDbc = 0x1234;
    // The null entry gets no header written, but its length is still set to 8.
    uint8_t* slots[3] = {device.mTxSlotsA[0], nullptr, device.mTxSlotsA[2]};
    uint32_t lengths[3] = {1, 2, 3};
    device.WriteEmptyPackets(slots, 3, lengths);
    for (uint32_t i : {0u, 2u}) {
        EXPECT_EQ(core::LoadBusQuadlet(slots[i]), 0xC2000034u);
        EXPECT_EQ(core::LoadBusQuadlet(slots[i] + 4), 0xBE000000u);
    }
    EXPECT_EQ(lengths[0], 8u);
    EXPECT_EQ(lengths[1], 8u);
    EXPECT_EQ(lengths[2], 8u);
    EXPECT_EQ(device.mTransmitDbc, 0x1234u);
}

} // namespace
