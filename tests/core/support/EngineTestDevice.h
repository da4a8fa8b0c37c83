#pragma once
// The stream engine on its own: a device core with packet slots of its own,
// receive packets crafted into them by the test, and a record of what the
// engine hands to the platform (submitted lists, register writes, whose
// completions the test delivers by hand).

#include "busdriver/core/DriverContext.h"
#include "busdriver/core/TarroBaseDevice.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <vector>

namespace coretest {

class EngineTestDevice : public core::TarroBaseDevice {
public:
    static constexpr uint32_t kLocalNode = 0xFFC2; // SID goes out as 0xC2

    // With `separateSlots` every slot is an allocation of its own, so that a
    // sanitizer sees any access past one.
    explicit EngineTestDevice(core::DriverContext& driver, bool separateSlots = false);

    // A stream in the given shape that has just settled: not broken, not yet
    // in step, the unit streaming and armed with these registers written.
    void SettleStream(uint32_t rate, uint32_t bufferFrames, uint32_t inputMask, uint32_t outputMask);

    // Receive packet i of a half: its arrival cycle, the CIP header and
    // `blocks` data blocks of `dbs` quadlets, quadlet j of block b holding
    // Pattern(i, b, j); the data length counts header and blocks unless given.
    struct RxPacket {
        uint32_t mDbc = 0;
        uint32_t mDbs = 2;
        uint32_t mBlocks = 6;
        int64_t mDataLength = -1;
        uint32_t mCycle = 0;
    };
    void PutRxPacket(uint32_t half, uint32_t index, const RxPacket& packet);
    // A half of `count` packets of `blocks` frames with continuous DBCs from
    // `firstDbc`, arriving from `cycle` on; the half's receive count is set.
    void PutRxHalf(uint32_t half, uint32_t count, uint32_t blocks, uint32_t firstDbc, uint32_t cycle = 0);
    static uint32_t Pattern(uint32_t packet, uint32_t block, uint32_t quadlet)
    {
        return packet << 16 | block << 8 | quadlet;
    }

    struct Submission {
        uint32_t mHalf;
        uint32_t mRxCount;
        uint32_t mTxCount;
        std::vector<uint32_t> mLengths;
    };
    struct RegisterWrite {
        uint32_t mOffset;
        uint32_t mValue;
        friend bool operator==(const RegisterWrite&, const RegisterWrite&) = default;
        friend std::ostream& operator<<(std::ostream& out, const RegisterWrite& w)
        {
            return out << std::hex << "0x" << w.mOffset << " := 0x" << w.mValue << std::dec;
        }
    };
    std::vector<Submission> mSubmissions;
    std::vector<RegisterWrite> mWrites;
    uint32_t mWriteIssueResult = core::kResultOk; // what WriteQuadletAsync answers
    bool mCompleteWritesInline = false;
    // Delivers the completion of the write in flight, if any.
    void CompleteWrite();

    uint32_t mNotifications = 0;

    // Everything the engine owns, for the tests to set up and look at.
    using TarroBaseDevice::BuildTransmitPackets;
    using TarroBaseDevice::MeasureRate;
    using TarroBaseDevice::ParseReceiveList;
    using TarroBaseDevice::mArmed;
    using TarroBaseDevice::mBlockRing;
    using TarroBaseDevice::mBufferFrames;
    using TarroBaseDevice::mDbcErrors;
    using TarroBaseDevice::mDbsErrors;
    using TarroBaseDevice::mEngineFrames;
    using TarroBaseDevice::mExpectedDbc;
    using TarroBaseDevice::mFrameCarry;
    using TarroBaseDevice::mInputChannelCount;
    using TarroBaseDevice::mInputCompletionsA;
    using TarroBaseDevice::mInputCompletionsB;
    using TarroBaseDevice::mInputListA;
    using TarroBaseDevice::mInputListB;
    using TarroBaseDevice::mInputMask;
    using TarroBaseDevice::mInputRoutine;
    using TarroBaseDevice::mMeasuredRate;
    using TarroBaseDevice::mNominalPackets;
    using TarroBaseDevice::mOutputChannelCount;
    using TarroBaseDevice::mOutputCompletionsA;
    using TarroBaseDevice::mOutputCompletionsB;
    using TarroBaseDevice::mOutputListA;
    using TarroBaseDevice::mOutputListB;
    using TarroBaseDevice::mOutputMask;
    using TarroBaseDevice::mOutputRoutine;
    using TarroBaseDevice::mRateClockValue;
    using TarroBaseDevice::mRateLocked;
    using TarroBaseDevice::mRegister21CValue;
    using TarroBaseDevice::mRegisterWriteBusy;
    using TarroBaseDevice::mRingRead;
    using TarroBaseDevice::mRingWrite;
    using TarroBaseDevice::mRxPacketsA;
    using TarroBaseDevice::mRxPacketsB;
    using TarroBaseDevice::mRxSlotsA;
    using TarroBaseDevice::mRxSlotsB;
    using TarroBaseDevice::mRxStampSourceA;
    using TarroBaseDevice::mRxStampSourceB;
    using TarroBaseDevice::mSettleCount;
    using TarroBaseDevice::mStatus;
    using TarroBaseDevice::mStatusIndex;
    using TarroBaseDevice::mStatusValue;
    using TarroBaseDevice::mStreamBroken;
    using TarroBaseDevice::mStreamClock;
    using TarroBaseDevice::mStreamLogged;
    using TarroBaseDevice::mStreamRate;
    using TarroBaseDevice::mSyncState;
    using TarroBaseDevice::mTransmitDbc;
    using TarroBaseDevice::mTxCycleFieldA;
    using TarroBaseDevice::mTxCycleFieldB;
    using TarroBaseDevice::mTxLengthsA;
    using TarroBaseDevice::mTxLengthsB;
    using TarroBaseDevice::mTxPacketsA;
    using TarroBaseDevice::mTxPacketsB;
    using TarroBaseDevice::mTxSlotsA;
    using TarroBaseDevice::mTxSlotsB;
    using TarroBaseDevice::mUnitStatus;
    using TarroBaseDevice::mUnitStreaming;
    using TarroBaseDevice::mWindowFrames;
    using TarroBaseDevice::mWindowPackets;
    using TarroBaseDevice::mWritten21C;
    using TarroBaseDevice::mWrittenInputMask;
    using TarroBaseDevice::mWrittenOutputMask;
    using TarroBaseDevice::mWrittenRateClock;

    // Platform operations the engine reaches.
    void SubmitBuffers(uint32_t half, uint32_t rxCount, uint32_t txCount, const uint32_t* lengths) override;
    uint32_t WriteQuadletAsync(core::RequestHandle handle, uint32_t offset, uint32_t* value,
                               core::WriteCompletion completion, void* context) override;
    void NotifyStatusChange() override;

private:
    std::vector<std::unique_ptr<uint8_t[]>> mSlotMemory;
    core::WriteCompletion mPendingCompletion = nullptr;
    void* mPendingContext = nullptr;
};

} // namespace coretest
