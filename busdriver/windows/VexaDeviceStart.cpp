// The device start: bus-reset notification, packet memory, the audio child
// device, the channel halves and client streams, a stable node number, the
// plug-in, the MIDI port entry, the direct-call interface, then streaming on.
#include "busdriver/windows/VexaDevice.h"

#include "busdriver/windows/BusRequest.h"

#include "platform/ieee1394/RequestBlock.h"
#include "platform/kernel/Irp.h"
#include "platform/kernel/Timing.h"
#include "protocol/ValueCodes.h"

namespace windows {

kernel::NTSTATUS VexaDevice::HandleStart(kernel::Irp* irp)
{
    irp->IoStatus.Information = 0;
    // A start after a stop keeps the registration, the child, the client
    // streams and the published interface of the first one.
    const bool again = mStartedBefore;

    if (!again) {
        const kernel::NTSTATUS registered = RegisterForBusResets(true);
        if (!kernel::NT_SUCCESS(registered)) {
            return registered;
        }
    }
    mStartedBefore = true;

    AllocatePacketMemory();

    kernel::NTSTATUS result = kernel::STATUS_SUCCESS;
    if (!again) {
        result = CreateAudioChildDevice();
    }

    AllocateChannelHalves();
    if (!again) {
        InitClientStreams();
    }

    LockDeviceMutex();
    WaitForStableNodeNumber();
    HandlePlugIn();
    if (mAudioChild != nullptr) {
        WinDriver().MidiPorts().Add(mAudioChild, mSerial);
    }
    if (!again && mUnitKind == protocol::kUnitKindMain) {
        PublishDirectCallInterface();
    }
    mStarted.store(true, std::memory_order_release);
    RefreshStreaming();
    UnlockDeviceMutex();
    return result;
}

kernel::NTSTATUS VexaDevice::RegisterForBusResets(bool reg)
{
    ieee1394::Irb irb{};
    irb.FunctionNumber = ieee1394::IrbFunction::BusResetNotification;
    irb.u.BusResetNotification.Flags = reg ? ieee1394::kRegisterNotification : ieee1394::kDeregisterNotification;
    irb.u.BusResetNotification.Routine = BusResetRoutine;
    irb.u.BusResetNotification.Context = this;
    const kernel::NTSTATUS status = SendBusRequest(GetLowerDevice(), irb);
    if (kernel::NT_SUCCESS(status)) {
        mBusResetRegistered = reg;
    }
    return status;
}

void VexaDevice::WaitForStableNodeNumber()
{
    // Right after a unit appears its node number may still move; two reads
    // 750 ms apart that agree end the wait.
    ExtractNodeAndGenerationIDs();
    for (uint32_t wait = 0; wait < kNodeStabilityWaits; ++wait) {
        const uint32_t before = mNodeNum;
        kernel::KeDelayExecutionThread(GetKernel(), &kNodeStabilityWait);
        ExtractNodeAndGenerationIDs();
        if (mNodeNum == before) {
            break;
        }
    }
}

} // namespace windows
