// The receive side of the engine on crafted slots: the parse of one half's
// packets, the segments it describes and the frame window of the rate
// measurement.
#include "tests/core/support/EngineTestDevice.h"

#include "busdriver/core/IsochPacket.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using coretest::EngineTestDevice;
using Packet = EngineTestDevice::RxPacket;

// Drains up to 4096 bytes of the device log. Tests call it before a parse to discard older output,
// so the next read holds only what the parse logged.
std::string ReadLog(EngineTestDevice& device)
{
    uint8_t bytes[4096];
    const uint32_t n = device.Log().Read(bytes, sizeof bytes);
    return std::string(reinterpret_cast<char*>(bytes), n);
}

TEST(StreamReceive, ParseChecksEveryPacketOfTheHalf)
{
    // Each row presets the expected DBC (-1 means none yet) and the error count, parses its
    // packets as half A at 48 kHz with 256-frame buffers, and then checks the break flag, the
    // frames, the counters and the log.
    struct Row {
        const char* name;
        uint32_t inputMask;
        int32_t expectedDbc; // before the half
        uint32_t dbcErrors;  // before the half
        std::vector<Packet> packets;
        bool broken;
        uint32_t frames;
        int32_t expectedDbcAfter;
        uint32_t dbcErrorsAfter;
        uint32_t dbsErrorsAfter;
    };
    // Ten inputs: DBS 12, and 6 frames make a data length of 296.
    const uint32_t ten = 0x3FF;
    // Packets are {DBC, DBS, blocks} with an optional byte length. Notes on the rows: in the
    // first, 250+6 wraps to 0. A 0x1F mask gives DBS 7, and 43*7*4+8 = 1212 bytes fills the slot,
    // so 1213 is too long. 300 is 296+4, which is not whole blocks. In the DBC-jump row, 7 arrives
    // where 6 is expected, so only the first packet's 6 frames count. In the tenth-error row, 6
    // arrives where 5 is expected.
    const Row rows[] = {
        {.name = "continuous, wrapping", .inputMask = ten, .expectedDbc = 250, .dbcErrors = 0,
         .packets = {{250, 12, 6}, {0, 12, 6, 296}, {6, 12, 6}},
         .broken = false, .frames = 18, .expectedDbcAfter = 12, .dbcErrorsAfter = 0, .dbsErrorsAfter = 0},
        {.name = "the first packet after a reset sets the DBC", .inputMask = ten, .expectedDbc = -1, .dbcErrors = 0,
         .packets = {{77, 12, 6}, {83, 12, 5}},
         .broken = false, .frames = 11, .expectedDbcAfter = 88, .dbcErrorsAfter = 0, .dbsErrorsAfter = 0},
        {.name = "header only", .inputMask = ten, .expectedDbc = -1, .dbcErrors = 0,
         .packets = {{0, 12, 6}, {6, 12, 0, 8}},
         .broken = true, .frames = 6, .expectedDbcAfter = 6, .dbcErrorsAfter = 0, .dbsErrorsAfter = 0},
        {.name = "longer than the slot holds", .inputMask = ten, .expectedDbc = -1, .dbcErrors = 0,
         .packets = {{0, 12, 6, 1213}},
         .broken = true, .frames = 0, .expectedDbcAfter = -1, .dbcErrorsAfter = 0, .dbsErrorsAfter = 0},
        {.name = "the longest length that fits", .inputMask = 0x1F, .expectedDbc = -1, .dbcErrors = 0,
         .packets = {{0, 7, 43, 1212}},
         .broken = false, .frames = 43, .expectedDbcAfter = 43, .dbcErrorsAfter = 0, .dbsErrorsAfter = 0},
        {.name = "not whole blocks", .inputMask = ten, .expectedDbc = -1, .dbcErrors = 0,
         .packets = {{0, 12, 6, 300}},
         .broken = true, .frames = 0, .expectedDbcAfter = 0, .dbcErrorsAfter = 0, .dbsErrorsAfter = 0},
        {.name = "DBC jump", .inputMask = ten, .expectedDbc = -1, .dbcErrors = 0,
         .packets = {{0, 12, 6}, {7, 12, 6}, {13, 12, 6}},
         .broken = true, .frames = 6, .expectedDbcAfter = 6, .dbcErrorsAfter = 1, .dbsErrorsAfter = 0},
        {.name = "wrong DBS", .inputMask = ten, .expectedDbc = -1, .dbcErrors = 0,
         .packets = {{0, 12, 6}, {6, 11, 6}},
         .broken = true, .frames = 6, .expectedDbcAfter = 6, .dbcErrorsAfter = 0, .dbsErrorsAfter = 1},
        {.name = "no input channel still carries the status", .inputMask = 0, .expectedDbc = -1, .dbcErrors = 0,
         .packets = {{0, 2, 6}, {6, 2, 5}},
         .broken = false, .frames = 11, .expectedDbcAfter = 11, .dbcErrorsAfter = 0, .dbsErrorsAfter = 0},
        {.name = "the tenth DBC error restarts the count", .inputMask = ten, .expectedDbc = 5, .dbcErrors = 9,
         .packets = {{6, 12, 6}},
         .broken = true, .frames = 0, .expectedDbcAfter = 5, .dbcErrorsAfter = 0, .dbsErrorsAfter = 0},
    };
    for (const Row& row : rows) {
        core::DriverContext driver;
        EngineTestDevice device(driver);
        device.SettleStream(48000, 256, row.inputMask, 0);
        device.mExpectedDbc = row.expectedDbc;
        device.mDbcErrors = row.dbcErrors;
        for (uint32_t i = 0; i < row.packets.size(); ++i) {
            device.PutRxPacket(0, i, row.packets[i]);
        }
        // The parse reads as many slots as mRxPacketsA says, so it must match the packets placed.
        device.mRxPacketsA = uint32_t(row.packets.size());
        ReadLog(device);

        const auto result = device.ParseReceiveList(0, 256);
        EXPECT_EQ(device.IsStreamBroken(), row.broken) << row.name;
        EXPECT_EQ(result.mFrames, row.frames) << row.name;
        EXPECT_FALSE(result.mOverflow) << row.name;
        EXPECT_EQ(device.mExpectedDbc, row.expectedDbcAfter) << row.name;
        EXPECT_EQ(device.mDbcErrors, row.dbcErrorsAfter) << row.name;
        EXPECT_EQ(device.mDbsErrors, row.dbsErrorsAfter) << row.name;
        EXPECT_EQ(device.mInputListA.mFrames, row.frames) << row.name;
        // The reinitialise line appears only in the row that starts at nine DBC errors.
        EXPECT_EQ(ReadLog(device) == "TarroSignalForIsocReinitialize needed\n", row.dbcErrors == 9) << row.name;
    }
}

TEST(StreamReceive, NineErrorsBreakTheStreamAndTheTenthAlsoAsksForReinitialisation)
{
    core::DriverContext driver;
    EngineTestDevice device(driver);
    device.SettleStream(44100, 256, 0x3, 0);
    // Each round clears the break and expects DBC 0. A packet with DBC 1 and the correct DBS 4
    // (two inputs plus two status quadlets) adds one DBC error and no DBS error. The count runs 1
    // to 9 and then wraps to 0, and only that tenth round logs.
    for (uint32_t error = 1; error <= 10; ++error) {
        device.mStreamBroken = 0;
        device.mExpectedDbc = 0;
        device.PutRxPacket(0, 0, {1, 4, 6});
        device.mRxPacketsA = 1;
        device.ParseReceiveList(0, 256);
        EXPECT_TRUE(device.IsStreamBroken());
        EXPECT_EQ(device.mDbsErrors, 0u);
        EXPECT_EQ(device.mDbcErrors, error % 10);
        EXPECT_EQ(ReadLog(device).empty(), error != 10) << error;
    }
}

TEST(StreamReceive, SegmentsFollowTheBufferBoundaryIntoTheNextList)
{
    core::DriverContext driver;
    EngineTestDevice device(driver);
    // Worked trace: 5 carried frames plus 36 received make 41. The current list takes 5 + 4*6 + 3
    // = 32 frames. The other 9 go to list B: the last 3 blocks of packet 4, then all of packet 5.
    device.SettleStream(48000, 32, 0x1, 0); // DBS 3
    // Five frames spilled over from the other half into this half's list.
    device.mInputListA.mSegmentData[0] = device.mRxSlotsB[0] + core::kRxDataOffset;
    device.mInputListA.mSegmentFrames[0] = 5;
    device.mInputListA.mSegmentCount = 1;
    device.mInputListA.mFrames = 5;
    device.mInputListB.mFrames = 9; // stale; emptied by the parse
    device.PutRxHalf(0, 6, 6, 0);

    const auto result = device.ParseReceiveList(0, 32);
    ASSERT_FALSE(device.IsStreamBroken());
    // mFrames counts only this half's received frames, not the 5 carried in.
    EXPECT_EQ(result.mFrames, 36u);
    // 5 + 6 * 4 + 3 = 32: packet 4 is split after its third block.
    const core::FrameList& current = device.mInputListA;
    ASSERT_EQ(current.mSegmentCount, 6u);
    EXPECT_EQ(current.mFrames, 32u);
    for (uint32_t s = 1; s < 5; ++s) {
        EXPECT_EQ(current.mSegmentData[s], device.mRxSlotsA[s - 1] + core::kRxDataOffset);
        EXPECT_EQ(current.mSegmentFrames[s], 6u);
    }
    EXPECT_EQ(current.mSegmentData[5], device.mRxSlotsA[4] + core::kRxDataOffset);
    EXPECT_EQ(current.mSegmentFrames[5], 3u);
    const core::FrameList& next = device.mInputListB;
    ASSERT_EQ(next.mSegmentCount, 2u);
    // The remainder starts 3 blocks into the packet: 3 blocks of DBS 3 at 4 bytes each is 36
    // bytes.
    EXPECT_EQ(next.mSegmentData[0], device.mRxSlotsA[4] + core::kRxDataOffset + 3 * 12);
    EXPECT_EQ(next.mSegmentFrames[0], 3u);
    EXPECT_EQ(next.mSegmentData[1], device.mRxSlotsA[5] + core::kRxDataOffset);
    EXPECT_EQ(next.mFrames, 9u);
    // Every described packet's frame count went into the ring, in order.
    ASSERT_EQ(device.mRingWrite, 6u);
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(device.mBlockRing[i], 6u);
    }
}

TEST(StreamReceive, APacketTheListsCannotHoldIsAnOverflow)
{
    struct Row {
        const char* name;
        uint32_t packets;
        uint32_t presetSegments; // already in this half's list
        uint32_t recorded;       // packets that reach the ring
    };
    // First row: 72 frames at 32 per buffer fill list A and list B with 8 left over, which would
    // need a third list. All 12 packets still reach the ring. Second row: the list already holds
    // kMaxSegments, so the first packet has no room and nothing is recorded.
    const Row rows[] = {
        {"a second split", 12, 0, 12}, // 72 frames over two buffers of 32
        {"a full list", 3, core::kMaxSegments, 0},
    };
    for (const Row& row : rows) {
        core::DriverContext driver;
        EngineTestDevice device(driver);
        device.SettleStream(48000, 32, 0, 0);
        device.mInputListA.mSegmentCount = row.presetSegments;
        device.PutRxHalf(0, row.packets, 6, 0);
        const auto result = device.ParseReceiveList(0, 32);
        EXPECT_TRUE(result.mOverflow) << row.name;
        EXPECT_EQ(result.mFrames, 6 * row.packets) << row.name;
        EXPECT_EQ(device.mRingWrite, row.recorded) << row.name;
        // Even on overflow, neither list exceeds the buffer size or the segment limit.
        EXPECT_LE(device.mInputListA.mFrames, 32u);
        EXPECT_LE(device.mInputListB.mFrames, 32u);
        EXPECT_LE(device.mInputListA.mSegmentCount, core::kMaxSegments);
    }
}

TEST(StreamReceive, FrameWindowOfAHalfAtBothRateClasses)
{
    struct Row {
        uint32_t rate, frames, carry, total; // total: received frames plus the carry
        bool broken;
        uint32_t carryAfter;
    };
    // A half is accepted when received frames plus carry lie between the buffer size and
    // UpperFrameLimit, and the excess becomes the new carry. Example: carry 10 plus 300 received
    // is 310, within 256..320, which leaves a carry of 54. A total of 255 or 321 breaks the
    // stream.
    const Row rows[] = {
        {.rate = 44100, .frames = 256, .carry = 0, .total = 256, .broken = false, .carryAfter = 0},
        {.rate = 44100, .frames = 256, .carry = 0, .total = 255, .broken = true, .carryAfter = 0},
        {.rate = 44100, .frames = 256, .carry = 10, .total = 310, .broken = false, .carryAfter = 54},
        {.rate = 44100, .frames = 256, .carry = 0, .total = 321, .broken = true, .carryAfter = 0},
        {.rate = 44100, .frames = 32, .carry = 0, .total = 48, .broken = false, .carryAfter = 16},
        {.rate = 44100, .frames = 32, .carry = 0, .total = 49, .broken = true, .carryAfter = 0},
        {.rate = 48000, .frames = 64, .carry = 8, .total = 72, .broken = false, .carryAfter = 8},
        {.rate = 48000, .frames = 64, .carry = 0, .total = 82, .broken = false, .carryAfter = 18},
        {.rate = 48000, .frames = 64, .carry = 0, .total = 83, .broken = true, .carryAfter = 0},
        {.rate = 96000, .frames = 128, .carry = 0, .total = 192, .broken = false, .carryAfter = 64},
        {.rate = 96000, .frames = 128, .carry = 0, .total = 193, .broken = true, .carryAfter = 0},
        {.rate = 88200, .frames = 64, .carry = 0, .total = 96, .broken = false, .carryAfter = 32},
        {.rate = 88200, .frames = 64, .carry = 0, .total = 97, .broken = true, .carryAfter = 0},
        {.rate = 96000, .frames = 2048, .carry = 0, .total = 2560, .broken = false, .carryAfter = 512},
        {.rate = 96000, .frames = 2048, .carry = 0, .total = 2561, .broken = true, .carryAfter = 0},
    };
    for (const Row& row : rows) {
        core::DriverContext driver;
        EngineTestDevice device(driver);
        device.SettleStream(row.rate, row.frames, 0, 0);
        device.mFrameCarry = row.carry;
        // Ten packets are enough for the rate arithmetic. The frame window alone decides the
        // verdict.
        device.mRxPacketsA = 10;
        device.MeasureRate(0, row.total - row.carry, row.frames);
        const char* verdict = row.broken ? "broken" : "accepted";
        EXPECT_EQ(device.IsStreamBroken(), row.broken) << row.rate << "/" << row.frames << " " << row.total << " " << verdict;
        if (!row.broken) {
            EXPECT_EQ(device.mFrameCarry, row.carryAfter) << row.rate << "/" << row.frames;
        }
    }
}

TEST(StreamReceive, RateMeasurementBeforeAndAfterTheFirstFullWindow)
{
    core::DriverContext driver;
    EngineTestDevice device(driver);
    device.SettleStream(96000, 2048, 0, 0);

    // A broken half measures its own rate, within the clamp.
    device.mRxPacketsA = 100;
    // 3000 frames over 100 packets at 8000 packets per second is 240000 Hz, which the clamp cuts
    // to 120000.
    device.MeasureRate(0, 3000, 2048);
    EXPECT_TRUE(device.IsStreamBroken());
    EXPECT_EQ(device.mMeasuredRate, 120000u);

    // Before the first full window every buffer updates the rate.
    device.mStreamBroken = 0;
    device.mFrameCarry = 0;
    device.mRxPacketsA = 171;
    device.MeasureRate(0, 2052, 2048);
    EXPECT_FALSE(device.IsStreamBroken());
    // The +85 is half of the 171 packets, so the division rounds to nearest.
    EXPECT_EQ(device.mMeasuredRate, (2052u * 8000 + 85) / 171);
    EXPECT_EQ(device.mRateLocked, 0u);

    // The window closes at 80000 packets: about 960000 frames at 96 kHz, a
    // product past 32 bits.
    device.mWindowPackets = 79900;
    // 79900 + 100 packets closes the window at 80000, and 958798 + 1202 received frames make
    // 960000, which gives exactly 96000 Hz. The window sums received frames, not the carry. The
    // carry of 848 only lifts this half's total to 2050, which is within bounds.
    device.mWindowFrames = 958800 - 2;
    device.mDbcErrors = 3;
    device.mDbsErrors = 2;
    device.mRxPacketsA = 100;
    device.mFrameCarry = 848;
    device.MeasureRate(0, 1202, 2048);
    ASSERT_FALSE(device.IsStreamBroken());
    EXPECT_EQ(device.mRateLocked, 1u);
    EXPECT_EQ(device.mMeasuredRate, 96000u);
    EXPECT_EQ(device.mWindowPackets, 0u);
    // Closing the window locks the rate and clears both error counters.
    EXPECT_EQ(device.mDbcErrors, 0u);
    EXPECT_EQ(device.mDbsErrors, 0u);

    // Once locked the rate holds until the next window closes.
    device.mFrameCarry = 0;
    device.mRxPacketsA = 170;
    device.MeasureRate(0, 2100, 2048);
    EXPECT_EQ(device.mMeasuredRate, 96000u);
    // The window restarts from zero, so it now holds just this half's 170 packets.
    EXPECT_EQ(device.mWindowPackets, 170u);
    device.mWindowPackets = 79900;
    device.mWindowFrames = 958900;
    device.mFrameCarry = 0;
    device.mRxPacketsA = 100;
    device.MeasureRate(0, 2100, 2048);
    // The next close uses 961000 frames over 80000 packets, which rounds to 96100 Hz.
    EXPECT_EQ(device.mMeasuredRate, uint32_t((uint64_t(958900 + 2100) * 8000 + 40000) / 80000));
}

} // namespace
