// Resynchronisation: while the stream is broken, every completion of half A
// takes one step on the unit's stream registers (stop streaming, rewrite what
// changed, start, arm, settle) and sends empty packets.
#include "busdriver/core/TarroBaseDevice.h"

#include "protocol/ControlWord.h"
#include "protocol/UnitRegisters.h"

namespace core {

namespace {

constexpr uint32_t kStreaming = 1;
constexpr uint32_t kArmed = 1;
constexpr uint32_t kSettleCompletions = 24;

} // namespace

void TarroBaseDevice::ResynchroniseStep()
{
    if (mStatus.mSyncLock) {
        mStatus.mSyncLock = 0;
        NotifyStatusChange();
    }
    ResetStreamMeasurement();
    UpdateRateClockValues();
    StepStreamRegisters();

    mRxPacketsA = mTxPacketsA = mNominalPackets;
    OnTransmitRebuild();
    WriteEmptyPackets(mTxSlotsA, mTxPacketsA, mTxLengthsA);
    SubmitBuffers(0, mRxPacketsA, mTxPacketsA, mTxLengthsA);
}

// At most one write or one settle count per call, so that a write that
// completes inside the call does not let the next step run in the same one.
void TarroBaseDevice::StepStreamRegisters()
{
    using namespace protocol;
    const bool busy = mRegisterWriteBusy.load(std::memory_order_acquire) != 0;
    const bool changed = mInputMask != mWrittenInputMask || mOutputMask != mWrittenOutputMask ||
                         mRateClockValue != mWrittenRateClock || mRegister21CValue != mWritten21C;
    if (changed) {
        mArmed = 0;
        if (busy) {
            return;
        }
        if (mUnitStreaming != 0) {
            if (IssueStreamRegisterWrite(kRegControl, kControlStopStreaming)) {
                mUnitStreaming = 0;
            }
        } else if (mInputMask != mWrittenInputMask) {
            if (IssueStreamRegisterWrite(kRegInputMask, mInputMask)) {
                mWrittenInputMask = mInputMask;
            }
        } else if (mOutputMask != mWrittenOutputMask) {
            if (IssueStreamRegisterWrite(kRegOutputMask, mOutputMask)) {
                mWrittenOutputMask = mOutputMask;
            }
        } else if (mRateClockValue != mWrittenRateClock) {
            if (IssueStreamRegisterWrite(kRegRateClock, mRateClockValue)) {
                mWrittenRateClock = mRateClockValue;
            }
        } else if (IssueStreamRegisterWrite(kRegRateClass, mRegister21CValue)) {
            mWritten21C = mRegister21CValue;
        }
        return;
    }
    if (mUnitStreaming != kStreaming) {
        if (!busy) {
            mArmed = 0;
            if (IssueStreamRegisterWrite(kRegControl, kControlStartStreaming)) {
                mUnitStreaming = kStreaming;
            }
        }
    } else if (mArmed != kArmed) {
        if (!busy) {
            if (IssueStreamRegisterWrite(kRegArm, 1)) {
                mArmed = kArmed;
            }
            mSettleCount = 0;
        }
    } else if (mSettleCount < kSettleCompletions) {
        ++mSettleCount;
    } else {
        mStreamBroken = 0;
        mSyncState = 0;
        mSettleCount = 0;
    }
}

bool TarroBaseDevice::IssueStreamRegisterWrite(uint32_t offset, uint32_t value)
{
    mRegisterWriteValue = value;
    mRegisterWriteBusy.store(1, std::memory_order_release);
    const uint32_t index = uint32_t(RequestPurpose::Spare);
    const uint32_t result = mRequestHandleHeld[index]
                                ? WriteQuadletAsync(mRequestHandles[index], offset, &mRegisterWriteValue,
                                                    &StreamRegisterWriteDone, this)
                                : kResultFailed;
    if (result != kResultOk) {
        // Not issued, so it never completes: the step is retried.
        mRegisterWriteBusy.store(0, std::memory_order_release);
        return false;
    }
    return true;
}

// Whatever the outcome: a write that failed on the bus counts as written.
void TarroBaseDevice::StreamRegisterWriteDone(void* context, uint32_t)
{
    static_cast<TarroBaseDevice*>(context)->mRegisterWriteBusy.store(0, std::memory_order_release);
}

} // namespace core
