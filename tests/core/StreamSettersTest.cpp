// The stream parameter setters: they store, break the stream on a change and
// choose the interleavers.
#include "tests/core/support/EngineTestDevice.h"

#include "busdriver/core/Interleavers.h"

#include <gtest/gtest.h>

namespace {

using coretest::EngineTestDevice;

// Each row pairs a setter with a value the settled stream already holds and one it does not; the
// first call must leave the stream whole and the second must break it, so a setter that breaks on
// every call, or on none, fails its row.
TEST(StreamSetters, BreakTheStreamOnlyWhenTheValueChanges)
{
    struct Row {
        const char* name;
        void (*set)(EngineTestDevice&, uint32_t);
        uint32_t same;
        uint32_t other;
    };
    const Row rows[] = {
        {"buffer frames", [](EngineTestDevice& d, uint32_t v) { d.SetBufferFrames(v); }, 256, 512},
        {"stream rate", [](EngineTestDevice& d, uint32_t v) { d.SetStreamRate(v); }, 48000, 44100},
        {"stream clock", [](EngineTestDevice& d, uint32_t v) { d.SetStreamClock(v); }, 1, 3},
        {"input mask", [](EngineTestDevice& d, uint32_t v) { d.SetInputChannelMask(v); }, 0x3, 0x5},
        {"output mask", [](EngineTestDevice& d, uint32_t v) { d.SetOutputChannelMask(v); }, 0x3, 0x7},
    };
    for (const Row& row : rows) {
        // A fresh device for each row keeps one row's break from showing up in the next row's
        // first check.
        core::DriverContext driver;
        EngineTestDevice device(driver);
        // These values match the rows' "same" entries for rate, buffer frames and both masks; the
        // clock row takes 1 as the clock a settled stream already has.
        device.SettleStream(48000, 256, 0x3, 0x3);
        row.set(device, row.same);
        EXPECT_FALSE(device.IsStreamBroken()) << row.name;
        row.set(device, row.other);
        EXPECT_TRUE(device.IsStreamBroken()) << row.name;
    }
}

// The kept mask is the given mask ANDed with 0x3FFFF (channels 0 to 17), and the count is its set
// bits: 0xFF00FF keeps 0xFF plus bits 16 and 17, giving 0x300FF and 8 + 2 = 10 channels.
TEST(StreamSetters, MasksKeepTheUnitsChannelsAndChooseTheRoutines)
{
    struct Row {
        uint32_t given, kept, count;
    };
    // Bits above channel 17 name no channel of the unit.
    const Row rows[] = {
        {0x0, 0x0, 0},
        {0x1, 0x1, 1},
        {0x3FFFF, 0x3FFFF, 18},
        {0xFFFFFFFF, 0x3FFFF, 18},
        {0xFFFFFFF0, 0x3FFF0, 14},
        {0x80000001, 0x1, 1},
        {0xFF00FF, 0x300FF, 10},
        {0xFFF0F0F0, 0xF0F0, 8},
        {0x14007EFF, 0x7EFF, 14},
    };
    for (const Row& row : rows) {
        core::DriverContext driver;
        EngineTestDevice device(driver);
        device.SetInputChannelMask(row.given);
        device.SetOutputChannelMask(row.given);
        EXPECT_EQ(device.mInputMask, row.kept) << std::hex << row.given;
        EXPECT_EQ(device.mOutputMask, row.kept) << std::hex << row.given;
        EXPECT_EQ(device.mInputChannelCount, row.count);
        EXPECT_EQ(device.mOutputChannelCount, row.count);
        // The input routine comes from SelectInputRoutine even for zero channels, while the output
        // side uses EmptyRoutine at zero.
        EXPECT_EQ(device.mInputRoutine, core::SelectInputRoutine(row.count));
        EXPECT_EQ(device.mOutputRoutine, row.count == 0 ? &core::EmptyRoutine : core::SelectOutputRoutine(row.count));
    }

    // Set bits above the unit's channels are no change.
    core::DriverContext driver;
    EngineTestDevice device(driver);
    device.SetInputChannelMask(0x3FFFF);
    // Clears any break the first mask change caused, so that only the second call is judged.
    device.mStreamBroken = 0;
    device.SetInputChannelMask(0xFFFFFFFF);
    EXPECT_FALSE(device.IsStreamBroken());
}

// The rows show the rate-clock value's pattern: the clock in the low byte, 0x100 for 44100 and
// 0x200 for 48000, and 0x8000 added for their doubled rates. For example, 88200 with clock 3 gives
// 0x8103, while 32000 and 192000 carry the clock alone.
TEST(StreamSetters, RateAndClockGiveTheRegisterValues)
{
    struct Row {
        uint32_t rate, clock, rateClock, rateClass;
    };
    const Row rows[] = {
        {44100, 1, 0x101, 13}, {48000, 2, 0x202, 13}, {88200, 3, 0x8103, 26}, {96000, 4, 0x8204, 26},
        {32000, 1, 0x1, 13},   {192000, 1, 0x1, 26},
    };
    for (const Row& row : rows) {
        core::DriverContext driver;
        EngineTestDevice device(driver);
        device.SetStreamRate(row.rate);
        device.SetStreamClock(row.clock);
        // The register values are read only after this call, so the test does not require the two
        // setters to update them by themselves.
        device.UpdateRateClockValues();
        EXPECT_EQ(device.mRateClockValue, row.rateClock) << row.rate;
        EXPECT_EQ(device.mRegister21CValue, row.rateClass) << row.rate;
    }
}

TEST(StreamSetters, ARateChangeReEvaluatesTheBufferSizeInUse)
{
    core::DriverContext driver;
    EngineTestDevice device(driver);
    device.SettleStream(48000, 32, 0x3, 0x3);
    EXPECT_EQ(device.BufferFramesInUse(), 32u);
    device.SetStreamRate(96000);
    // The size in use doubles at 96000 while the stored 32 stays as it was, and returning to 44100
    // gives 32 again.
    EXPECT_EQ(device.BufferFramesInUse(), 64u);
    EXPECT_EQ(device.mBufferFrames, 32u);
    device.SetStreamRate(44100);
    EXPECT_EQ(device.BufferFramesInUse(), 32u);
}

TEST(StreamSetters, StartOfAudioStateBeginsBrokenWithEmptyPackets)
{
    core::DriverContext driver;
    EngineTestDevice device(driver);
    device.SetStreamRate(44100);
    device.SetBufferFrames(256);
    device.mMeasuredRate = 47000;
    device.mTransmitDbc = 99;
    device.mSyncState = 2;
    device.mInputCompletionsA = 4;
    device.mOutputCompletionsB = 3;
    // Slot 411 lies far past the 48 packets in use, so this checks that the init rewrites slots
    // beyond the nominal count.
    device.mTxLengthsB[411] = 1000;
    // Every field set above is checked afterwards for its reset value, with the measured rate
    // falling back to the set rate.
    device.InitStreamState();
    EXPECT_TRUE(device.IsStreamBroken());
    EXPECT_EQ(device.mMeasuredRate, 44100u);
    EXPECT_EQ(device.mNominalPackets, 48u);
    EXPECT_EQ(device.mRxPacketsA, 48u);
    EXPECT_EQ(device.mTxPacketsB, 48u);
    EXPECT_EQ(device.mTransmitDbc, 0u);
    EXPECT_EQ(device.mSyncState, 0u);
    EXPECT_EQ(device.mInputCompletionsA, 0u);
    EXPECT_EQ(device.mOutputCompletionsB, 0u);
    EXPECT_EQ(device.mTxLengthsB[411], 8u);
    EXPECT_EQ(device.mTxSlotsB[411][1], 0u); // DBS 0
}

} // namespace
