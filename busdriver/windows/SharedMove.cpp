// The per-period move through the channel halves that the host clients
// share, and the ASIO host's output-ready that packs a deferred buffer. The
// period lock, taken by ProcessBuffer, covers the engine's work on the frame
// lists and the index and event; it is released before any client's period
// work runs, and before the scan of the unit's status, whose surface output
// reaches the host clients.
#include "busdriver/windows/TarroWinDevice.h"

#include "platform/kernel/Event.h"
#include "platform/kernel/SpinLock.h"
#include "platform/kernel/Status.h"

#include <atomic>

namespace windows {

void TarroWinDevice::UnlockPeriod()
{
    if (mPeriodLockHeld) {
        mPeriodLockHeld = false;
        kernel::KeReleaseSpinLock(&mPeriodLock, mPeriodIrql);
    }
}

void TarroWinDevice::MoveSamples(uint32_t half, core::FrameList& inputList, core::FrameList& outputList)
{
    const bool shared = mSharedBufferMode;
    const bool hostClients = mClientStreams.Active() || AudioClientInterface::mAudioRunning;
    if (!shared && !hostClients) {
        const bool moved = MoveChannelArrays(half, inputList, outputList);
        UnlockPeriod();
        if (moved) {
            DecodeUnitStatus();
        }
        return;
    }
    if (shared) {
        NoteSessionFrames();
    }
    if (half > 1 || mInputRoutine == nullptr || !InputListIsCurrent(inputList)) {
        UnlockPeriod();
        return;
    }
    // The first buffer after the stream came into step begins in packets
    // that went out empty: no client is given it, and it plays silence.
    if (half == 0 && SyncState() == 1) {
        if (OutputListIsCurrent(outputList)) {
            SilenceOutputList(outputList);
        }
        UnlockPeriod();
        DecodeUnitStatus();
        return;
    }
    const ChannelTables& tables = AcquireChannelTables();
    mInputRoutine(inputList, half == 0 ? tables.mInputTableA : tables.mInputTableB);
    ReleaseChannelTables(tables);

    if (shared) {
        // The host reads the index once woken: it is written first.
        if (mHalfIndex.mIndex != nullptr) {
            std::atomic_ref<uint8_t>(*mHalfIndex.mIndex).store(uint8_t(half), std::memory_order_release);
        }
        if (mAsioEvent != nullptr && mAsioEvent->mEvent != nullptr) {
            kernel::KeSetEvent(mAsioEvent->mEvent, 0, false);
        }
    }

    const bool packNow = hostClients && (!shared || mAwaitingFirstOutputReady);
    if (!packNow) {
        if (&outputList == &OutputList(half)) {
            mDeferredOutput.Store(half, outputList.mSequence);
        }
        UnlockPeriod();
        DecodeUnitStatus();
        return;
    }
    UnlockPeriod();
    ProcessHostClients(half);
    kernel::Irql previous;
    kernel::KeAcquireSpinLock(&mPeriodLock, &previous);
    PackOutput(half, outputList);
    kernel::KeReleaseSpinLock(&mPeriodLock, previous);
    DecodeUnitStatus();
}

void TarroWinDevice::InitFrameList(core::FrameList& list, uint32_t mask, uint32_t count)
{
    if (mPeriodLock.HeldByCaller()) {
        core::TarroBaseDevice::InitFrameList(list, mask, count);
        return;
    }
    kernel::Irql previous;
    kernel::KeAcquireSpinLock(&mPeriodLock, &previous);
    core::TarroBaseDevice::InitFrameList(list, mask, count);
    kernel::KeReleaseSpinLock(&mPeriodLock, previous);
}

// Under the period lock.
bool TarroWinDevice::PackOutput(uint32_t half, core::FrameList& outputList)
{
    if (half > 1 || mOutputRoutine == nullptr || !OutputListIsCurrent(outputList)) {
        return false;
    }
    const ChannelTables& tables = AcquireChannelTables();
    mOutputRoutine(outputList, half == 0 ? tables.mOutputTableA : tables.mOutputTableB);
    ReleaseChannelTables(tables);
    return true;
}

int32_t TarroWinDevice::CmdAsioOutputReady()
{
    // The host's first output is not played; nor is what the slots of its
    // period held from an earlier run: they carry silence.
    const bool first = mAwaitingFirstOutputReady.exchange(false);
    if (!first && !mSharedBufferMode) {
        return kernel::STATUS_SUCCESS;
    }
    // One take: a second output-ready in the same period finds nothing.
    const auto deferred = mDeferredOutput.Take();
    if (!deferred) {
        return kernel::STATUS_SUCCESS;
    }
    if (!first && (mClientStreams.Active() || AudioClientInterface::mAudioRunning)) {
        ProcessHostClients(deferred->mHalf);
    }
    kernel::Irql previous;
    kernel::KeAcquireSpinLock(&mPeriodLock, &previous);
    core::FrameList& record = OutputList(deferred->mHalf);
    // The engine may have started on the list again since it was stored.
    if (record.mSequence == deferred->mStamp) {
        if (!first) {
            PackOutput(deferred->mHalf, record);
        } else if (OutputListIsCurrent(record)) {
            SilenceOutputList(record);
        }
    }
    kernel::KeReleaseSpinLock(&mPeriodLock, previous);
    return kernel::STATUS_SUCCESS;
}

} // namespace windows
