/*
 * Builds 1394 requests that carry a request block to the device below. SendBusRequest makes a
 * synchronous request and waits for it on a notification event. BuildBusRequest hands back a
 * request whose end is left to the caller's completion routine.
 */
#include "busdriver/windows/BusRequest.h"

#include "platform/ieee1394/RequestBlock.h"
#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Irql.h"

namespace windows {

kernel::NTSTATUS SendBusRequest(kernel::DeviceObject* lower, ieee1394::Irb& irb)
{
    // The wait below on `done` needs a level below DISPATCH_LEVEL.
    kernel::AssertBelowDispatch("a synchronous 1394 request");
    kernel::Event done(lower->GetKernel(), kernel::NotificationEvent, false);
    kernel::IO_STATUS_BLOCK ioStatus{kernel::STATUS_SUCCESS, 0};
    // `done` and `ioStatus` live on this stack and the request writes them as it ends, so the
    // function must not return before that end.
    kernel::Irp* irp = kernel::IoBuildDeviceIoControlRequest(ieee1394::IOCTL_1394_CLASS, lower, nullptr, 0, nullptr, 0,
                                                             true, &done, &ioStatus);
    if (irp == nullptr) {
        return kernel::STATUS_INSUFFICIENT_RESOURCES;
    }
    kernel::IoGetNextIrpStackLocation(irp)->Parameters.Others.Argument1 = &irb;
    kernel::NTSTATUS status = kernel::IoCallDriver(lower, irp);
    // On pending, the final status arrives in `ioStatus` once `done` is set; any other status from
    // IoCallDriver is already the final one.
    if (status == kernel::STATUS_PENDING) {
        kernel::KeWaitForSingleObject(&done, nullptr);
        status = ioStatus.Status;
    }
    return status;
}

kernel::Irp* BuildBusRequest(kernel::DeviceObject* lower, ieee1394::Irb& irb, kernel::IoCompletionRoutine routine,
                             void* context)
{
    // StackSize of `lower` gives the request one stack location for each driver it passes through.
    kernel::Irp* irp = kernel::IoAllocateIrp(lower->GetKernel(), lower->StackSize);
    if (irp == nullptr) {
        return nullptr;
    }
    kernel::IO_STACK_LOCATION* next = kernel::IoGetNextIrpStackLocation(irp);
    next->MajorFunction = kernel::IRP_MJ_INTERNAL_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = ieee1394::IOCTL_1394_CLASS;
    next->Parameters.Others.Argument1 = &irb;
    // The three trues run the routine on success, on error and on cancel alike.
    kernel::IoSetCompletionRoutine(irp, routine, context, true, true, true);
    return irp;
}

} // namespace windows
