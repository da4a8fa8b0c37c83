// One engine run per half on crafted slots: alignment of the two lists of
// half A, the way into step and lock, and the restarts of half B.
#include "tests/core/support/EngineTestDevice.h"

#include "busdriver/core/BusQuadlet.h"
#include "busdriver/core/IsochPacket.h"

#include <gtest/gtest.h>

namespace {

using coretest::EngineTestDevice;

// 48 kHz, 64-frame buffers: 12 packets of 6 frames a half, the nominal count.
struct Halves : ::testing::Test {
    Halves() { device.SettleStream(48000, 64, 0x3, 0x3); }

    void PutHalfA(uint32_t firstDbc = 0) { device.PutRxHalf(0, device.mRxPacketsA, 6, firstDbc); }

    core::DriverContext driver;
    EngineTestDevice device{driver};
};

TEST_F(Halves, HalfAMovesItsTransmitEndTowardsTheReceiveEnd)
{
    struct Row {
        const char* name;
        uint32_t rxStart, txStart;
        bool rateKnown;
        uint32_t syncState;
        uint32_t txPackets; // submitted
        bool broken;
        uint32_t syncStateAfter;
    };
    const Row rows[] = {
        {.name = "transmit ends 3 late", .rxStart = 100, .txStart = 103, .rateKnown = true, .syncState = 0,
         .txPackets = 9, .broken = false, .syncStateAfter = 0},
        {.name = "at most a quarter per completion", .rxStart = 100, .txStart = 150, .rateKnown = true, .syncState = 0,
         .txPackets = 9, .broken = false, .syncStateAfter = 0},
        {.name = "transmit ends 2 early", .rxStart = 100, .txStart = 98, .rateKnown = true, .syncState = 0,
         .txPackets = 14, .broken = false, .syncStateAfter = 0},
        {.name = "early by more than a quarter", .rxStart = 100, .txStart = 10, .rateKnown = true, .syncState = 0,
         .txPackets = 15, .broken = false, .syncStateAfter = 0},
        {.name = "ends across the second boundary", .rxStart = 7995, .txStart = 7998, .rateKnown = true, .syncState = 0,
         .txPackets = 9, .broken = false, .syncStateAfter = 0},
        {.name = "half a second apart wraps the other way", .rxStart = 0, .txStart = 4005, .rateKnown = true, .syncState = 0,
         .txPackets = 15, .broken = false, .syncStateAfter = 0},
        {.name = "aligned but the rate not yet known", .rxStart = 100, .txStart = 100, .rateKnown = false, .syncState = 0,
         .txPackets = 12, .broken = false, .syncStateAfter = 0},
        {.name = "misaligned in step breaks", .rxStart = 100, .txStart = 101, .rateKnown = true, .syncState = 1,
         .txPackets = 11, .broken = true, .syncStateAfter = 0},
        {.name = "misaligned when locked breaks", .rxStart = 100, .txStart = 99, .rateKnown = true, .syncState = 2,
         .txPackets = 13, .broken = true, .syncStateAfter = 0},
    };
    for (const Row& row : rows) {
        device.SettleStream(48000, 64, 0x3, 0x3);
        device.mRateLocked = row.rateKnown;
        device.mSyncState = row.syncState;
        PutHalfA();
        device.mSubmissions.clear();
        device.ProcessBuffer(0, row.rxStart, row.txStart);
        ASSERT_EQ(device.mSubmissions.size(), 1u) << row.name;
        const auto& submitted = device.mSubmissions[0];
        EXPECT_EQ(submitted.mHalf, 0u);
        EXPECT_EQ(submitted.mRxCount, 12u) << row.name;
        EXPECT_EQ(submitted.mTxCount, row.txPackets) << row.name;
        EXPECT_EQ(submitted.mLengths, std::vector<uint32_t>(row.txPackets, 8u)) << row.name;
        EXPECT_EQ(device.IsStreamBroken(), row.broken) << row.name;
        EXPECT_EQ(device.mSyncState, row.syncStateAfter) << row.name;
    }
}

TEST_F(Halves, TheRateIsKnownAfterMoreThan512PacketsOrAFullWindow)
{
    for (const auto& [window, known] : {std::pair{500u, false}, {501u, true}, {0u, false}}) {
        device.SettleStream(48000, 64, 0x3, 0x3);
        device.mWindowPackets = window; // + the 12 of this half
        PutHalfA();
        device.ProcessBuffer(0, 100, 100);
        EXPECT_EQ(device.mSyncState, known ? 1u : 0u) << window;
    }
}

TEST_F(Halves, AlignedHalvesGoInStepThenLock)
{
    device.mRateLocked = 1;
    device.mRxPacketsB = 12;
    PutHalfA();
    device.ProcessBuffer(0, 100, 100);
    EXPECT_EQ(device.mSyncState, 1u);
    EXPECT_EQ(device.Status().mSyncLock, 0);
    // 2 * 64 - 72 expected from half B - 8 of carry = 48 frames: 8 + 1 packets.
    ASSERT_EQ(device.mSubmissions.size(), 1u);
    EXPECT_EQ(device.mSubmissions[0].mRxCount, 9u);
    EXPECT_EQ(device.mSubmissions[0].mTxCount, 9u);
    EXPECT_EQ(device.mSubmissions[0].mLengths, std::vector<uint32_t>(9, 8 + 4 * 2 * 6));
    EXPECT_EQ(device.mFrameCarry, 8u);

    const uint32_t notifications = device.mNotifications;
    device.mFrameCarry = 0;
    device.mInputListA.mFrames = 0;
    device.mInputListA.mSegmentCount = 0;
    device.mRxPacketsA = 12;
    device.mTxPacketsA = 12;
    PutHalfA(72);
    device.ProcessBuffer(0, 200, 200);
    EXPECT_EQ(device.mSyncState, 2u);
    EXPECT_EQ(device.Status().mSyncLock, 1);
    EXPECT_EQ(device.mNotifications, notifications + 1);
}

TEST_F(Halves, HalfBRestartsWhileNotInStepAndPreloadsTheNextOutputBuffer)
{
    device.mRxPacketsA = 12;
    device.PutRxHalf(1, 12, 6, 0);
    device.mBlockRing[0] = 6;
    device.mRingWrite = 1;
    device.ProcessBuffer(1, 0, 0);
    EXPECT_FALSE(device.IsStreamBroken());
    ASSERT_EQ(device.mSubmissions.size(), 1u);
    EXPECT_EQ(device.mSubmissions[0].mHalf, 1u);
    EXPECT_EQ(device.mSubmissions[0].mRxCount, 12u);
    EXPECT_EQ(device.mSubmissions[0].mTxCount, 12u);
    EXPECT_EQ(device.mRingWrite, 0u);
    EXPECT_EQ(device.mFrameCarry, 0u);
    EXPECT_EQ(device.mInputListB.mFrames, 0u);
    // Frames sent by the end of packet i (counted from half A's first) beyond
    // two buffers: 132, 138 and 144 at packets 21, 22 and 23.
    const core::FrameList& list = device.mOutputListA;
    ASSERT_EQ(list.mSegmentCount, 3u);
    EXPECT_EQ(list.mFrames, 16u);
    const uint32_t frames[] = {4, 6, 6};
    for (uint32_t s = 0; s < 3; ++s) {
        EXPECT_EQ(list.mSegmentData[s], device.mTxSlotsB[9 + s] + core::kTxDataOffset);
        EXPECT_EQ(list.mSegmentFrames[s], frames[s]);
    }
}

// A measured rate far above the buffer's (a unit that ran away): what the
// preload takes of half B's packets stays within one output buffer.
TEST_F(Halves, ThePreloadNeverTakesMoreThanOneBuffer)
{
    device.mRxPacketsA = 12;
    // Locked, so that this buffer does not move the rate.
    device.mRateLocked = 1;
    device.mMeasuredRate = 96000;
    device.PutRxHalf(1, 12, 6, 0);
    device.ProcessBuffer(1, 0, 0);
    const core::FrameList& list = device.mOutputListA;
    EXPECT_EQ(list.mFrames, 64u);
    uint32_t frames = 0;
    for (uint32_t s = 0; s < list.mSegmentCount; ++s) {
        frames += list.mSegmentFrames[s];
    }
    EXPECT_EQ(frames, 64u);
}

TEST_F(Halves, HalfBInStepBuildsFromTheRingAndMoves)
{
    device.mSyncState = 1;
    device.mRxPacketsA = 9;
    device.PutRxHalf(1, 12, 6, 0);
    // What half A's list already holds of this buffer.
    device.mInputListB.mFrames = 0;
    device.ProcessBuffer(1, 0, 0);
    EXPECT_FALSE(device.IsStreamBroken());
    ASSERT_EQ(device.mSubmissions.size(), 1u);
    // 128 - (48000 * 9 + 4000) / 8000 = 128 - 54, less a carry of 8.
    const uint32_t packets = (66 * 8000 + 24000) / 48000 + 1;
    EXPECT_EQ(device.mSubmissions[0].mRxCount, packets);
    EXPECT_EQ(device.mSubmissions[0].mTxCount, packets);
    EXPECT_EQ(device.mRxPacketsB, packets);
    EXPECT_EQ(device.mRingRead, packets);
}

TEST_F(Halves, ABrokenHalfBRestartsWithEmptyPackets)
{
    device.mStreamBroken = 1;
    device.mFrameCarry = 5;
    device.mRingWrite = 7;
    device.mInputListA.mFrames = 9;
    device.ProcessBuffer(1, 0, 0);
    ASSERT_EQ(device.mSubmissions.size(), 1u);
    EXPECT_EQ(device.mSubmissions[0].mTxCount, 12u);
    EXPECT_EQ(device.mSubmissions[0].mLengths, std::vector<uint32_t>(12, 8u));
    EXPECT_EQ(device.mFrameCarry, 0u);
    EXPECT_EQ(device.mRingWrite, 0u);
    EXPECT_EQ(device.mInputListA.mFrames, 0u);
    EXPECT_TRUE(device.IsStreamBroken());
}

TEST_F(Halves, OneSnapshotOfTheBufferSizePerRun)
{
    // The stream runs with 64; a new size arrives while the half is parsed:
    // the run finishes with 64 and moves nothing of a list it did not fill.
    device.mRateLocked = 1;
    PutHalfA();
    device.SetBufferFrames(128);
    EXPECT_TRUE(device.IsStreamBroken());
    EXPECT_EQ(device.BufferFramesInUse(), 64u);
    device.ProcessBuffer(0, 100, 100);
    EXPECT_EQ(device.mEngineFrames, 64u);
    // The reset of the resynchronisation takes the new size.
    EXPECT_EQ(device.BufferFramesInUse(), 128u);
    EXPECT_EQ(device.mInputListA.mCapacity, 128u);
}

} // namespace
