// The requests of the device's files: device control to the command entry,
// and the cleanup of a file that closes.
#include "busdriver/windows/VexaDevice.h"

#include "busdriver/windows/WinCommandEntry.h"

#include "platform/kernel/Irp.h"
#include "platform/kernel/Process.h"

namespace windows {

kernel::NTSTATUS VexaDevice::HandleDeviceControl(kernel::Irp* irp)
{
    const kernel::IO_STACK_LOCATION* location = kernel::IoGetCurrentIrpStackLocation(irp);
    const kernel::Process* caller = kernel::CurrentProcess();
    const core::CommandCompletion done = HandleWinDeviceControl(
        *this, location->FileObject, location->Parameters.DeviceIoControl.IoControlCode,
        static_cast<uint8_t*>(irp->SystemBuffer), location->Parameters.DeviceIoControl.InputBufferLength,
        location->Parameters.DeviceIoControl.OutputBufferLength, caller != nullptr && caller->Is32Bit());
    irp->IoStatus.Information = done.mInformation;
    return CompleteRequest(irp, done.mStatus);
}

void VexaDevice::HandleCleanup(kernel::FileObject* file) { CleanupFile(file); }

} // namespace windows
