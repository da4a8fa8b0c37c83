// The per-period move through the channel halves that the host clients
// share, and the ASIO host's output-ready that packs a deferred buffer. The
// move runs under the period lock, which ProcessBuffer holds around the
// engine's work on the frame lists and the index and event; what it leaves
// for after the lock (the host clients' period work with its pack, and the
// scan of the unit's status, whose surface output reaches the host clients)
// FinishPeriod runs once the lock is released.
#include "busdriver/windows/TarroWinDevice.h"

#include "busdriver/windows/CycleTime.h"
#include "busdriver/windows/IsochStreamResource.h"

#include "platform/kernel/Event.h"
#include "platform/kernel/SpinLock.h"
#include "platform/kernel/Status.h"

#include <algorithm>
#include <atomic>

namespace windows {

void TarroWinDevice::MoveSamples(uint32_t half, core::FrameList& inputList, core::FrameList& outputList)
{
    const bool shared = mSharedBufferMode;
    const bool hostClients = mClientStreams.Active() || AudioClientInterface::mAudioRunning;
    if (!shared && !hostClients) {
        mPeriodRest.mDecode = MoveChannelArrays(half, inputList, outputList);
        return;
    }
    if (shared) {
        NoteSessionFrames();
    }
    if (half > 1 || mInputRoutine == nullptr || !InputListIsCurrent(inputList)) {
        return;
    }
    mPeriodRest.mDecode = true;
    // The first buffer after the stream came into step begins in packets
    // that went out empty: no client is given it, and it plays silence. Its
    // status words are this buffer's own.
    if (half == 0 && SyncState() == 1) {
        TakeStatusOnly(inputList);
        if (OutputListIsCurrent(outputList)) {
            SilenceOutputList(outputList);
        }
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
            mDeferredFirstCycle = FirstTransmitCycle(half, outputList);
            mDeferredOutput.Store(half, outputList.mSequence);
        }
        return;
    }
    mPeriodRest.mHalf = half;
    mPeriodRest.mPackInto = &outputList;
}

void TarroWinDevice::FinishPeriod(const PeriodRest& rest)
{
    if (rest.mPackInto != nullptr) {
        ProcessHostClients(rest.mHalf);
        kernel::Irql previous;
        kernel::KeAcquireSpinLock(&mPeriodLock, &previous);
        PackOutput(rest.mHalf, *rest.mPackInto);
        kernel::KeReleaseSpinLock(&mPeriodLock, previous);
    }
    if (rest.mDecode) {
        DecodeUnitStatus();
    }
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

// Its first frames may have spilled over into the tail of the other half's
// list, which goes out before this half's own.
std::optional<uint32_t> TarroWinDevice::FirstTransmitCycle(uint32_t half, const core::FrameList& list)
{
    if (mOutputResource == nullptr || list.mSegmentCount == 0) {
        return std::nullopt;
    }
    const uintptr_t first = reinterpret_cast<uintptr_t>(list.mSegmentData[0]);
    for (const uint32_t sentIn : {half ^ 1, half}) {
        const IsochList& transmit = sentIn == 0 ? mOutputResource->mListA : mOutputResource->mListB;
        if (transmit.mDescriptors == nullptr) {
            continue;
        }
        uint8_t* const* slots = TxSlots(sentIn);
        const uint32_t packets = std::min(TxPackets(sentIn), core::kSlotsPerList);
        for (uint32_t i = 0; i < packets; ++i) {
            const uintptr_t slot = reinterpret_cast<uintptr_t>(slots[i]);
            if (slot != 0 && first >= slot && first < slot + core::kTransmitPacketBytes) {
                return AddCycles(transmit.mDescriptors[0].CycleTime, i);
            }
        }
    }
    return std::nullopt;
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
    // Asked before the lock: it is a request to the bus driver.
    const uint32_t now = QueryCycleTime();
    kernel::Irql previous;
    kernel::KeAcquireSpinLock(&mPeriodLock, &previous);
    core::FrameList& record = OutputList(deferred->mHalf);
    // The engine may have started on the list again since it was stored.
    if (record.mSequence == deferred->mStamp) {
        // Once the controller sends the record's first packet, anything
        // written into it, samples or silence, would send the period part
        // stale, part new: it keeps what it held.
        if (mDeferredFirstCycle && CycleTimeReached(now, *mDeferredFirstCycle)) {
            mLateOutputs.fetch_add(1, std::memory_order_relaxed);
        } else if (!first) {
            PackOutput(deferred->mHalf, record);
        } else if (OutputListIsCurrent(record)) {
            SilenceOutputList(record);
        }
    }
    kernel::KeReleaseSpinLock(&mPeriodLock, previous);
    return kernel::STATUS_SUCCESS;
}

} // namespace windows
