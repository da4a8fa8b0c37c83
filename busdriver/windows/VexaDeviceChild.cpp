// The audio child device as the functional device uses it: created at the
// first start, reported missing at surprise removal, deleted at removal.
#include "busdriver/windows/VexaDevice.h"

#include "busdriver/windows/AudioChildDevice.h"
#include "busdriver/windows/VexaDriver.h"

#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/PnpManager.h"

namespace windows {

kernel::NTSTATUS VexaDevice::CreateAudioChildDevice()
{
    AudioChildDevice* child = nullptr;
    const kernel::NTSTATUS status =
        AudioChildDevice::Create(mDriverInstance.Object(), *this, *this, 0, mDriverInstance.ClassPoolTag(), &child);
    if (!kernel::NT_SUCCESS(status)) {
        return status;
    }
    mAudioChild = child->Object();
    Children().Add(mAudioChild);
    mAudioChild->Flags &= ~kernel::DO_DEVICE_INITIALIZING;
    kernel::IoInvalidateDeviceRelations(PhysicalDevice(), kernel::BusRelations);
    return kernel::STATUS_SUCCESS;
}

void VexaDevice::DeleteChildDevices()
{
    if (mAudioChild == nullptr) {
        return;
    }
    Children().Remove(mAudioChild);
    if (AudioChildDevice* child = AudioChildDevice::Of(mAudioChild)) {
        child->Delete();
    }
    mAudioChild = nullptr;
}

void VexaDevice::ReportChildrenMissing()
{
    // The next bus relations leave it out; its device object lives until removal.
    if (mAudioChild != nullptr) {
        Children().Remove(mAudioChild);
    }
}

void VexaDevice::ReferenceAudioChild(int32_t delta)
{
    if (AudioChildDevice* child = AudioChildDevice::Of(mAudioChild)) {
        child->AddReference(delta);
    }
}

} // namespace windows
