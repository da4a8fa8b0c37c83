/*
 * Gives each new driver object a dispatch table that fails every request, and lists its devices
 * under the I/O manager's stack lock.
 */
#include "platform/kernel/DriverObject.h"

#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/IoManager.h"
#include "platform/kernel/Kernel.h"

namespace kernel {

namespace {

// Completes the request itself with zero Information, so the status reaches both the returned
// value and the completion path.
NTSTATUS InvalidDeviceRequest(DeviceObject* /*device*/, Irp* irp)
{
    irp->IoStatus.Status = STATUS_INVALID_DEVICE_REQUEST;
    irp->IoStatus.Information = 0;
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return STATUS_INVALID_DEVICE_REQUEST;
}

} // namespace

DriverObject::DriverObject(Kernel& kernel, std::u16string name, std::u16string registryPath)
    : mKernel(kernel), mName(std::move(name)), mRegistryPath(std::move(registryPath))
{
    for (auto& entry : MajorFunction) {
        entry = InvalidDeviceRequest;
    }
}

std::vector<DeviceObject*> DriverObject::Devices() const
{
    std::lock_guard guard(mKernel.GetIo().StackLock());
    return mDevices;
}

} // namespace kernel
