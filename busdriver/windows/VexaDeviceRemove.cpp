// Stop, surprise removal and removal of the functional device.
#include "busdriver/windows/VexaDevice.h"

#include "platform/kernel/Irp.h"
#include "protocol/ValueCodes.h"

namespace windows {

kernel::NTSTATUS VexaDevice::HandleStop(kernel::Irp*)
{
    // The packet memory, the child and the registration stay for the next start.
    LockDeviceMutex();
    WinDriver().MidiPorts().Remove(mAudioChild, mSerial);
    StopMidi();
    HandleUnPlug();
    mStarted.store(false, std::memory_order_release);
    UnlockDeviceMutex();
    return kernel::STATUS_SUCCESS;
}

kernel::NTSTATUS VexaDevice::HandleSurpriseRemoval(kernel::Irp*)
{
    SetUnitUnreachable();
    SetInterfaceState(false);
    if (mUnitKind == protocol::kUnitKindMain) {
        WithdrawDirectCallInterface();
    }
    ReportChildrenMissing();
    return kernel::STATUS_SUCCESS;
}

kernel::NTSTATUS VexaDevice::HandleRemove(kernel::Irp* irp)
{
    SetUnitUnreachable();
    LockDeviceMutex();
    WinDriver().MidiPorts().Remove(mAudioChild, mSerial);
    StopMidi();
    HandleUnPlug();
    mStarted.store(false, std::memory_order_release);
    if (mBusResetRegistered) {
        RegisterForBusResets(false);
    }
    // Work items hold the remove lock and may be waiting for the mutex.
    UnlockDeviceMutex();
    kernel::IoReleaseRemoveLockAndWait(&GetRemoveLock(), irp);

    FreeChannelHalves();
    FreeClientStreams();
    DeleteChildDevices();
    if (mUnitKind == protocol::kUnitKindMain) {
        NotifyDirectCallClientOfRemoval();
        WithdrawDirectCallInterface();
        ReleaseDirectCallInterface();
    }
    FreePacketMemory();
    return kernel::STATUS_SUCCESS;
}

} // namespace windows
