// The resynchronisation of a broken stream, one step per completion of half
// A, with the register writes completed by hand.
#include "tests/core/support/EngineTestDevice.h"

#include "protocol/ControlWord.h"
#include "protocol/UnitRegisters.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using coretest::EngineTestDevice;
using Write = EngineTestDevice::RegisterWrite;
using namespace protocol;

enum class Completion { BetweenSteps, InsideTheWrite, Late };

// Runs half-A completions until the stream is whole again; returns how many.
uint32_t RunUntilSettled(EngineTestDevice& device, Completion completion, uint32_t limit = 200)
{
    device.mCompleteWritesInline = completion == Completion::InsideTheWrite;
    for (uint32_t step = 1; step <= limit; ++step) {
        const size_t writes = device.mWrites.size();
        device.ProcessBuffer(0, 0, 0);
        EXPECT_LE(device.mWrites.size(), writes + 1) << "one write per step";
        EXPECT_EQ(device.mSubmissions.back().mTxCount, device.mNominalPackets);
        if (!device.IsStreamBroken()) {
            return step;
        }
        if (completion == Completion::BetweenSteps || (completion == Completion::Late && step % 3 == 0)) {
            device.CompleteWrite();
        }
    }
    return 0;
}

TEST(StreamResync, ARateChangeStopsRewritesStartsArmsAndSettles)
{
    const std::vector<Write> expected = {
        {kRegControl, kControlStopStreaming}, {kRegRateClock, 0x8201}, {kRegRateClass, 26},
        {kRegControl, kControlStartStreaming}, {kRegArm, 1},
    };
    for (Completion completion : {Completion::BetweenSteps, Completion::InsideTheWrite}) {
        core::DriverContext driver;
        EngineTestDevice device(driver);
        device.SettleStream(48000, 256, 0x3, 0x3);
        device.mStatus.mSyncLock = 1;
        device.mSyncState = 2;
        device.SetStreamRate(96000);
        ASSERT_TRUE(device.IsStreamBroken());

        // Five writes, 24 counted completions, and the 25th ends it.
        EXPECT_EQ(RunUntilSettled(device, completion), 5u + 24u + 1u);
        EXPECT_EQ(device.mWrites, expected);
        EXPECT_EQ(device.Status().mSyncLock, 0);
        EXPECT_GE(device.mNotifications, 1u);
        EXPECT_EQ(device.mSyncState, 0u);
        EXPECT_EQ(device.mUnitStreaming, 1u);
        EXPECT_EQ(device.mArmed, 1u);
        EXPECT_EQ(device.mWrittenRateClock, 0x8201u);
        EXPECT_EQ(device.mWritten21C, 26u);
    }
}

TEST(StreamResync, EveryChangedRegisterIsWrittenInOrder)
{
    core::DriverContext driver;
    EngineTestDevice device(driver);
    device.SettleStream(44100, 256, 0x3, 0x3);
    device.SetInputChannelMask(0xFF);
    device.SetOutputChannelMask(0x0F);
    device.SetStreamClock(2);
    device.SetStreamRate(88200);
    EXPECT_NE(RunUntilSettled(device, Completion::Late), 0u);
    const std::vector<Write> expected = {
        {kRegControl, kControlStopStreaming}, {kRegInputMask, 0xFF}, {kRegOutputMask, 0x0F},
        {kRegRateClock, 0x8102},           {kRegRateClass, 26},   {kRegControl, kControlStartStreaming},
        {kRegArm, 1},
    };
    EXPECT_EQ(device.mWrites, expected);
}

TEST(StreamResync, AStartOfAudioOnlyStartsArmsAndSettles)
{
    core::DriverContext driver;
    EngineTestDevice device(driver);
    device.SettleStream(48000, 64, 0x3, 0x3);
    device.mUnitStreaming = 0; // as the start of audio leaves it
    device.mArmed = 0;
    device.InitStreamState();
    EXPECT_EQ(RunUntilSettled(device, Completion::BetweenSteps), 2u + 24u + 1u);
    const std::vector<Write> expected = {{kRegControl, kControlStartStreaming}, {kRegArm, 1}};
    EXPECT_EQ(device.mWrites, expected);
}

TEST(StreamResync, AWriteThatCannotBeIssuedIsRetriedAtTheNextCompletion)
{
    core::DriverContext driver;
    EngineTestDevice device(driver);
    device.SettleStream(48000, 64, 0x3, 0x3);
    device.mUnitStreaming = 1;
    device.mArmed = 0;
    device.mStreamBroken = 1;

    device.mWriteIssueResult = core::kResultFailed;
    device.mSettleCount = 7;
    device.ProcessBuffer(0, 0, 0);
    EXPECT_EQ(device.mRegisterWriteBusy.load(), 0u);
    EXPECT_EQ(device.mArmed, 0u);
    EXPECT_EQ(device.mSettleCount, 0u); // a failed arming write restarts the settling too
    EXPECT_TRUE(device.mWrites.empty());

    device.mWriteIssueResult = core::kResultOk;
    device.ProcessBuffer(0, 0, 0);
    ASSERT_EQ(device.mWrites.size(), 1u);
    EXPECT_EQ(device.mWrites[0], (Write{kRegArm, 1}));
    EXPECT_EQ(device.mArmed, 1u);
}

TEST(StreamResync, NoWriteWhileOneIsInFlight)
{
    core::DriverContext driver;
    EngineTestDevice device(driver);
    device.SettleStream(48000, 64, 0x3, 0x3);
    device.SetOutputChannelMask(0x7);
    for (int step = 0; step < 5; ++step) {
        device.ProcessBuffer(0, 0, 0);
    }
    ASSERT_EQ(device.mWrites.size(), 1u);
    EXPECT_EQ(device.mRegisterWriteBusy.load(), 1u);
    device.CompleteWrite(); // a bus failure still counts as written
    device.ProcessBuffer(0, 0, 0);
    ASSERT_EQ(device.mWrites.size(), 2u);
    EXPECT_EQ(device.mWrites[1], (Write{kRegOutputMask, 0x7}));
    EXPECT_EQ(device.mWrittenOutputMask, 0x7u);
}

TEST(StreamResync, TheResetClampsTheBufferSizeAndRestartsTheMeasurement)
{
    struct Row {
        uint32_t rate, requested, inUse;
    };
    const Row rows[] = {{44100, 4096, 2048}, {48000, 16, 32}, {48000, 32, 32}, {88200, 32, 64}, {96000, 32, 64}};
    for (const Row& row : rows) {
        core::DriverContext driver;
        EngineTestDevice device(driver);
        device.SettleStream(row.rate, 256, 0x3, 0x3);
        device.mMeasuredRate = 20000;
        device.mRateLocked = 1;
        device.mWindowPackets = 99;
        device.mExpectedDbc = 17;
        device.mFrameCarry = 3;
        device.mRingWrite = 5;
        device.SetBufferFrames(row.requested);
        device.ProcessBuffer(0, 0, 0);
        EXPECT_EQ(device.mBufferFrames, row.requested) << "the request is kept";
        EXPECT_EQ(device.BufferFramesInUse(), row.inUse) << row.rate << "/" << row.requested;
        for (const core::FrameList* list :
             {&device.mInputListA, &device.mInputListB, &device.mOutputListA, &device.mOutputListB}) {
            EXPECT_EQ(list->mCapacity, row.inUse);
            EXPECT_EQ(list->mFrames, 0u);
        }
        EXPECT_EQ(device.mMeasuredRate, 40000u);
        EXPECT_EQ(device.mRateLocked, 0u);
        EXPECT_EQ(device.mWindowPackets, 0u);
        EXPECT_EQ(device.mExpectedDbc, -1);
        EXPECT_EQ(device.mFrameCarry, 0u);
        EXPECT_EQ(device.mRingWrite, 0u);
    }
}

} // namespace
