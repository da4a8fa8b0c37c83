// Restarting the streams: the reinitialisation that completions out of step
// ask for, and the buffer-size re-application that carries it out.
#include "busdriver/windows/VexaDevice.h"

#include "protocol/ValueCodes.h"

namespace windows {

void VexaDevice::SignalForIsocReinitialize()
{
    // Completions on two processors may ask at once; one item serves both.
    if (mReinitQueued.exchange(1, std::memory_order_acq_rel) != 0) {
        return;
    }
    // Completed lists are no longer sent again until the restart.
    mStreamsRunning = 0;
    DeviceWorkItem* item = NewWorkItem(ReinitializeWork);
    if (item == nullptr || !QueueWorkItem(item, kernel::DelayedWorkQueue)) {
        mReinitQueued.store(0, std::memory_order_release);
    }
}

void VexaDevice::ReinitializeWork(DeviceWorkItem* item, VexaDevice* device)
{
    device->ReapplyBufferSize();
    device->mReinitQueued.store(0, std::memory_order_release);
    device->EndWorkItem(item);
}

void VexaDevice::ReapplyBufferSize()
{
    uint32_t idle = 0;
    if (!mReapplyBusy.compare_exchange_strong(idle, 1, std::memory_order_acq_rel)) {
        return;
    }
    LockDeviceMutex();
    if (IsAudioRunning() || mIsochResourcesHeld) {
        StopAudio();
    }
    SetBufferFrames(BufferFramesToReapply());
    mReapplyBusy.fetch_sub(1, std::memory_order_acq_rel);
    if ((mEnableFlags & protocol::kEnableAudioMask) != 0 && !IsAudioRunning()) {
        StartAudio();
    }
    UnlockDeviceMutex();
}

} // namespace windows
