// The user-mode entries of the I/O manager.
#include "platform/kernel/DeviceInterfaces.h"
#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/FileObject.h"
#include "platform/kernel/IoManager.h"
#include "platform/kernel/Irql.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Mdl.h"
#include "platform/kernel/PnpManager.h"
#include "platform/kernel/Pool.h"
#include "platform/kernel/Process.h"

#include <algorithm>
#include <cstring>

namespace kernel {

namespace {

constexpr PoolTag kSystemBufferTag = PoolTagOf("IoSb");

// State shared between a user request's sender and its completion: the event the sender waits on,
// the final status, and, for device control, where and how much to copy back and whether to check
// the reply length.
struct UserWait {
    explicit UserWait(Kernel& kernel) : done(kernel, NotificationEvent, false) {}
    Event done;
    IO_STATUS_BLOCK status{STATUS_PENDING, 0};
    void* copyTo = nullptr;
    uint32_t outputLength = 0;
    bool checkLength = false;
};

bool IsError(NTSTATUS status)
{
    // Only the top two bits matter: 0xC0000001 >> 30 is 3, an error, while 0x80000005 >> 30 is 2,
    // a warning whose data and Information are kept.
    return (uint32_t(status) >> 30) == 3;
}

void FinishUserRequest(Irp* irp, void* context)
{
    auto* wait = static_cast<UserWait*>(context);
    Kernel& kernel = irp->GetKernel();
    IO_STATUS_BLOCK status = irp->IoStatus;
    // Only device-control requests other than METHOD_NEITHER are checked. An oversize reply is a
    // verifier failure and is clipped, so 40 bytes reported for a 32-byte buffer become 32.
    if (wait->checkLength && !IsError(status.Status) && status.Information > wait->outputLength) {
        VerifierFailure("reply of " + std::to_string(status.Information) + " bytes is longer than the " +
                        std::to_string(wait->outputLength) + "-byte output buffer");
        status.Information = wait->outputLength;
    }
    // Only METHOD_BUFFERED sets copyTo, and the copy never exceeds the output buffer.
    if (!IsError(status.Status) && wait->copyTo != nullptr && irp->SystemBuffer != nullptr) {
        std::memcpy(wait->copyTo, irp->SystemBuffer, std::min<size_t>(status.Information, wait->outputLength));
    }
    // Errors report no bytes, whatever the driver put in Information.
    if (IsError(status.Status)) {
        status.Information = 0;
    }
    // The completion owns the cleanup: the system buffer, MDL and IRP are all freed here, before
    // the waiter is released.
    if (irp->SystemBuffer != nullptr) {
        kernel.GetPool().Free(irp->SystemBuffer);
    }
    if (irp->MdlAddress != nullptr) {
        IoFreeMdl(irp->MdlAddress);
    }
    IoFreeIrp(irp);
    wait->status = status;
    KeSetEvent(&wait->done, 0, false);
}

NTSTATUS SendAndWait(Process& process, DeviceObject* top, Irp* irp, UserWait& wait)
{
    irp->mFinish = FinishUserRequest;
    irp->mFinishContext = &wait;
    // The request is marked as coming from user mode, and the scope makes the caller's process
    // current while drivers handle it.
    irp->RequestorMode = UserMode;
    {
        ProcessScope scope(&process);
        IoCallDriver(top, irp);
    }
    KeWaitForSingleObject(&wait.done, nullptr);
    return wait.status.Status;
}

} // namespace

NTSTATUS IoManager::OpenFile(Process& process, const std::u16string& path, FileObject** file)
{
    AssertBelowDispatch("opening a device");
    *file = nullptr;
    DeviceObject* physical = mKernel.GetDeviceInterfaces().EnabledDeviceOf(path);
    if (physical == nullptr) {
        physical = FindDevice(path);
    }
    if (physical == nullptr) {
        return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    // A surprise-removed device takes no new opens.
    if (mKernel.GetPnp().StateOf(physical) == PnpState::SurpriseRemoved) {
        return STATUS_DELETE_PENDING;
    }
    // The file object is opened on the top of the stack and keeps the physical device, which
    // CloseFile later reports to Plug and Play; the reference on the top is dropped once the file
    // object exists.
    DeviceObject* top = IoGetAttachedDeviceReference(physical);
    auto* opened = new FileObject(top, physical, &process);
    ObDereferenceObject(top);
    const NTSTATUS status = SendFileRequest(process, opened, IRP_MJ_CREATE);
    if (!NT_SUCCESS(status)) {
        opened->mClosed = true; // a failed create gets no cleanup or close
        ObDereferenceObject(opened);
        return status;
    }
    // Only a successful create counts as an open handle for Plug and Play; CloseFile makes the
    // matching FileClosed call.
    mKernel.GetPnp().FileOpened(physical);
    *file = opened;
    return STATUS_SUCCESS;
}

// Create, cleanup and close carry only the file object; if no IRP can be allocated, the request
// fails before any driver sees it.
NTSTATUS IoManager::SendFileRequest(Process& process, FileObject* file, uint8_t majorFunction)
{
    DeviceObject* top = file->DeviceObject;
    Irp* irp = IoAllocateIrp(mKernel, top->StackSize);
    if (irp == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    IO_STACK_LOCATION* location = IoGetNextIrpStackLocation(irp);
    location->MajorFunction = majorFunction;
    location->FileObject = file;
    UserWait wait(mKernel);
    return SendAndWait(process, top, irp, wait);
}

NTSTATUS IoManager::DeviceControl(Process& process, FileObject* file, uint32_t code, const void* input, uint32_t inputLength,
                                  void* output, uint32_t outputLength, uint32_t* bytesReturned)
{
    AssertBelowDispatch("a user-mode device-control request");
    if (bytesReturned != nullptr) {
        *bytesReturned = 0;
    }
    // A file takes requests only from the process that opened it, and none after cleanup.
    if (file == nullptr || file->OwnerProcess() != &process || file->mCleanedUp) {
        return STATUS_INVALID_HANDLE;
    }
    // Requests on one file object run one at a time; the lock is held until the completion has
    // been waited for.
    std::lock_guard serialised(file->RequestLock());
    DeviceObject* top = file->DeviceObject;
    Irp* irp = IoAllocateIrp(mKernel, top->StackSize);
    if (irp == nullptr) {
        return STATUS_INSUFFICIENT_RESOURCES;
    }
    IO_STACK_LOCATION* location = IoGetNextIrpStackLocation(irp);
    location->MajorFunction = IRP_MJ_DEVICE_CONTROL;
    location->FileObject = file;
    location->Parameters.DeviceIoControl.IoControlCode = code;
    location->Parameters.DeviceIoControl.InputBufferLength = inputLength;
    location->Parameters.DeviceIoControl.OutputBufferLength = outputLength;

    UserWait wait(mKernel);
    wait.outputLength = outputLength;
    const uint32_t method = IoControlMethod(code);
    // METHOD_NEITHER passes the caller's own pointers through and copies nothing, so its reply
    // length goes unchecked.
    if (method == METHOD_NEITHER) {
        location->Parameters.DeviceIoControl.Type3InputBuffer = const_cast<void*>(input);
        irp->UserBuffer = output;
    } else {
        wait.checkLength = true;
        // Buffered requests share one system buffer, sized for the larger direction: 16 bytes in
        // and 64 out give 64. Direct requests buffer only the input.
        const uint32_t systemLength = method == METHOD_BUFFERED ? std::max(inputLength, outputLength) : inputLength;
        if (systemLength != 0) {
            // Its own block of exactly this size, so that an overrun is caught.
            irp->SystemBuffer = mKernel.GetPool().AllocateObject(systemLength, kSystemBufferTag);
            if (irp->SystemBuffer == nullptr) {
                IoFreeIrp(irp);
                return STATUS_INSUFFICIENT_RESOURCES;
            }
            if (input != nullptr && inputLength != 0) {
                std::memcpy(irp->SystemBuffer, input, inputLength);
            }
        }
        if (method == METHOD_BUFFERED) {
            wait.copyTo = output;
        } else if (output != nullptr && outputLength != 0) {
            Mdl* mdl = IoAllocateMdl(mKernel, output, outputLength, false, false, irp);
            if (mdl == nullptr) {
                if (irp->SystemBuffer != nullptr) {
                    mKernel.GetPool().Free(irp->SystemBuffer);
                }
                IoFreeIrp(irp);
                return STATUS_INSUFFICIENT_RESOURCES;
            }
            MmBuildMdlForNonPagedPool(mdl);
        }
    }
    const NTSTATUS status = SendAndWait(process, top, irp, wait);
    if (bytesReturned != nullptr) {
        *bytesReturned = uint32_t(wait.status.Information);
    }
    return status;
}

void IoManager::CloseFile(Process& process, FileObject* file)
{
    AssertBelowDispatch("closing a device");
    // Each flag lets its request go at most once, so closing a file a second time sends nothing.
    if (!file->mCleanedUp) {
        file->mCleanedUp = true;
        SendFileRequest(process, file, IRP_MJ_CLEANUP);
    }
    if (!file->mClosed) {
        file->mClosed = true;
        SendFileRequest(process, file, IRP_MJ_CLOSE);
        mKernel.GetPnp().FileClosed(file->PhysicalDevice());
    }
}

} // namespace kernel
