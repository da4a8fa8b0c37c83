/*
 * Sends Plug and Play and power requests synchronously from a system context. SendSystemRequest
 * hooks the IRP's completion to FinishSystemRequest with a SystemWait on its own stack, then calls
 * the top of the stack with no current process. It blocks until that completion has stored the
 * final status, freed the IRP and set the event.
 */
#include "platform/kernel/SystemRequest.h"

#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Irql.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Process.h"

namespace kernel {

namespace {

struct SystemWait {
    explicit SystemWait(Kernel& kernel) : done(kernel, NotificationEvent, false) {}
    Event done;
    IO_STATUS_BLOCK status{STATUS_PENDING, 0};
};

void FinishSystemRequest(Irp* irp, void* context)
{
    auto* wait = static_cast<SystemWait*>(context);
    wait->status = irp->IoStatus;
    // After this the IRP is gone; callers of SendSystemRequest get only the returned status block.
    IoFreeIrp(irp);
    KeSetEvent(&wait->done, 0, false);
}

} // namespace

Irp* AllocateSystemRequest(DeviceObject* top, uint8_t majorFunction, uint8_t minorFunction)
{
    Irp* irp = IoAllocateIrp(top->GetKernel(), top->StackSize);
    if (irp == nullptr) {
        return nullptr;
    }
    irp->IoStatus = {STATUS_NOT_SUPPORTED, 0};
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = majorFunction;
    next->MinorFunction = minorFunction;
    return irp;
}

IO_STATUS_BLOCK SendSystemRequest(DeviceObject* top, Irp* irp)
{
    AssertBelowDispatch("a Plug and Play or power request");
    SystemWait wait(top->GetKernel());
    irp->mFinish = FinishSystemRequest;
    irp->mFinishContext = &wait;
    {
        ProcessScope system(nullptr);
        IoCallDriver(top, irp);
    }
    KeWaitForSingleObject(&wait.done, nullptr);
    return wait.status;
}

} // namespace kernel
