/*
 * Implements I/O request packets: pool allocation, a stack of locations numbered 1 to StackCount
 * that a request walks down through IoCallDriver and back up through IoCompleteRequest,
 * cancellation, and built device-control requests. An atomic state (Owned, Completing, Completed)
 * lets completion catch a second completion and lets completion routines take a request back. A
 * built request ends in FinishBuiltRequest, which copies the reply, frees buffers and the request,
 * then sets the caller's event.
 */
#include "platform/kernel/Irp.h"

#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/DriverObject.h"
#include "platform/kernel/DriverScope.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Irql.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Mdl.h"
#include "platform/kernel/Pool.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace kernel {

namespace {

constexpr PoolTag kIrpTag = PoolTagOf("Irp ");
constexpr PoolTag kSystemBufferTag = PoolTagOf("IoSb");

bool IsError(NTSTATUS status)
{
    // The top two bits of an NTSTATUS are its severity and 3 is error, so warning and
    // informational codes are not errors here, though NT_SUCCESS also rejects warnings.
    return (uint32_t(status) >> 30) == 3;
}

} // namespace

// CurrentLocation starts one past the top, meaning no current location: with a stack count of 3 it
// is 4, the next location is 3, and the first IoCallDriver makes 3 current.
Irp::Irp(Kernel& kernel, int8_t stackCount) : StackCount(stackCount), CurrentLocation(int8_t(stackCount + 1)), mKernel(kernel)
{
    mStack.resize(size_t(stackCount));
}

Irp::~Irp() = default;

Irp* IoAllocateIrp(Kernel& kernel, int8_t stackSize)
{
    if (stackSize < 1) {
        VerifierFailure("IoAllocateIrp with a stack size below 1");
        return nullptr;
    }
    void* memory = kernel.GetPool().AllocateObject(sizeof(Irp), kIrpTag);
    if (memory == nullptr) {
        return nullptr;
    }
    // Built in place in pool memory charged to the calling thread's driver, so IoFreeIrp runs the
    // destructor and returns the memory to the pool instead of deleting it.
    return new (memory) Irp(kernel, stackSize);
}

void IoFreeIrp(Irp* irp)
{
    if (irp->mState.load() == Irp::State::Completing) {
        VerifierFailure("IoFreeIrp of a request that is being completed (return STATUS_MORE_PROCESSING_REQUIRED first)");
    }
    Kernel& kernel = irp->GetKernel();
    irp->~Irp();
    kernel.GetPool().Free(irp);
}

void IoReuseIrp(Irp* irp, NTSTATUS status)
{
    // Returns the request to its freshly allocated shape: every location zeroed, no current
    // location, and Owned again so it can be completed once more.
    const int8_t count = irp->StackCount;
    for (int8_t i = 1; i <= count; ++i) {
        irp->Location(i) = IO_STACK_LOCATION{};
    }
    irp->CurrentLocation = int8_t(count + 1);
    irp->IoStatus = {status, 0};
    irp->PendingReturned = false;
    irp->Cancel = false;
    irp->CancelRoutine = nullptr;
    irp->mState = Irp::State::Owned;
}

IO_STACK_LOCATION* IoGetCurrentIrpStackLocation(Irp* irp)
{
    if (irp->CurrentLocation < 1 || irp->CurrentLocation > irp->StackCount) {
        VerifierFailure("IoGetCurrentIrpStackLocation of a request that has no current location");
        return nullptr;
    }
    return &irp->Location(irp->CurrentLocation);
}

IO_STACK_LOCATION* IoGetNextIrpStackLocation(Irp* irp)
{
    if (irp->CurrentLocation < 2) {
        VerifierFailure("IoGetNextIrpStackLocation of a request with no location left below");
        return nullptr;
    }
    return &irp->Location(int8_t(irp->CurrentLocation - 1));
}

void IoSkipCurrentIrpStackLocation(Irp* irp)
{
    // Moving back up one means the next IoCallDriver's decrement lands on this same location, so
    // the lower driver sees the current parameters unchanged.
    ++irp->CurrentLocation;
}

void IoCopyCurrentIrpStackLocationToNext(Irp* irp)
{
    IO_STACK_LOCATION* current = IoGetCurrentIrpStackLocation(irp);
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    if (current == nullptr || next == nullptr) {
        return;
    }
    *next = *current;
    // The copy keeps the parameters but not this level's completion fields, which belong to the
    // driver above; kept, its routine would also run when the lower location completes.
    next->CompletionRoutine = nullptr;
    next->Context = nullptr;
    next->Control = 0;
}

void IoSetCompletionRoutine(Irp* irp, IoCompletionRoutine routine, void* context, bool onSuccess, bool onError, bool onCancel)
{
    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    if (next == nullptr) {
        return;
    }
    // Stored in the location below, because IoCompleteRequest runs a location's routine after
    // popping it, passing the device of the location above, the driver that set it.
    next->CompletionRoutine = routine;
    next->Context = context;
    next->Control = 0;
    if (onSuccess) next->Control |= SL_INVOKE_ON_SUCCESS;
    if (onError) next->Control |= SL_INVOKE_ON_ERROR;
    if (onCancel) next->Control |= SL_INVOKE_ON_CANCEL;
}

void IoMarkIrpPending(Irp* irp)
{
    IO_STACK_LOCATION* current = IoGetCurrentIrpStackLocation(irp);
    if (current != nullptr) {
        current->Control |= SL_PENDING_RETURNED;
    }
}

DriverCancel IoSetCancelRoutine(Irp* irp, DriverCancel routine)
{
    return irp->CancelRoutine.exchange(routine);
}

bool IoCancelIrp(Irp* irp)
{
    irp->Cancel = true;
    // Exchanging to null lets only one caller get the routine: a second cancel, or a driver
    // clearing it with IoSetCancelRoutine, gets null back.
    DriverCancel routine = irp->CancelRoutine.exchange(nullptr);
    if (routine == nullptr) {
        return false;
    }
    DeviceObject* device = nullptr;
    if (irp->CurrentLocation >= 1 && irp->CurrentLocation <= irp->StackCount) {
        device = irp->Location(irp->CurrentLocation).DeviceObject;
    }
    DriverScope scope(device != nullptr ? device->DriverObject : nullptr);
    routine(device, irp);
    return true;
}

NTSTATUS IoCallDriver(DeviceObject* device, Irp* irp)
{
    // Below 2 there is no location left, since the lowest driver's location is 1.
    if (irp->CurrentLocation < 2) {
        VerifierFailure("IoCallDriver with no stack location left for the device below");
        return STATUS_INVALID_PARAMETER;
    }
    // Stepping down makes the former next location current; the device recorded there is what
    // completion later passes to the routine set above it.
    --irp->CurrentLocation;
    IO_STACK_LOCATION& location = irp->Location(irp->CurrentLocation);
    location.DeviceObject = device;
    class DriverObject* driver = device->DriverObject;
    if (location.MajorFunction > IRP_MJ_MAXIMUM_FUNCTION) {
        VerifierFailure("IoCallDriver with an unknown major function");
        return STATUS_INVALID_PARAMETER;
    }
    DriverScope scope(driver);
    return driver->MajorFunction[location.MajorFunction](device, irp);
}

void IoCompleteRequest(Irp* irp, int8_t /*priorityBoost*/)
{
    // Only an Owned request can start completing, so the compare-exchange catches a second
    // completion, even from another thread.
    Irp::State expected = Irp::State::Owned;
    if (!irp->mState.compare_exchange_strong(expected, Irp::State::Completing)) {
        VerifierFailure("I/O request completed twice");
        return;
    }
    if (irp->IoStatus.Status == STATUS_PENDING) {
        VerifierFailure("I/O request completed with STATUS_PENDING");
    }
    if (irp->CancelRoutine.load() != nullptr) {
        VerifierFailure("I/O request completed with its cancel routine still set");
    }
    // Walks up from the current location: each pass pops one location, clears its completion
    // fields so they cannot run twice, and may call the routine the driver above set on it.
    while (irp->CurrentLocation <= irp->StackCount) {
        IO_STACK_LOCATION& done = irp->Location(irp->CurrentLocation);
        irp->PendingReturned = (done.Control & SL_PENDING_RETURNED) != 0;
        const IoCompletionRoutine routine = done.CompletionRoutine;
        void* const context = done.Context;
        const uint8_t control = done.Control;
        done.CompletionRoutine = nullptr;
        done.Context = nullptr;
        done.Control = 0;
        ++irp->CurrentLocation;

        DeviceObject* upper = irp->CurrentLocation <= irp->StackCount ? irp->Location(irp->CurrentLocation).DeviceObject : nullptr;
        const NTSTATUS status = irp->IoStatus.Status;
        // Example: a failed status with only SL_INVOKE_ON_ERROR set calls the routine; a success
        // with the same control skips it, unless the request was cancelled and SL_INVOKE_ON_CANCEL
        // is set.
        const bool invoke = routine != nullptr && ((NT_SUCCESS(status) && (control & SL_INVOKE_ON_SUCCESS) != 0) ||
                                                   (!NT_SUCCESS(status) && (control & SL_INVOKE_ON_ERROR) != 0) ||
                                                   (irp->Cancel && (control & SL_INVOKE_ON_CANCEL) != 0));
        if (invoke) {
            // The routine may take the request back (and even free it) before
            // it returns, so the request is its own again while it runs.
            irp->mState = Irp::State::Owned;
            NTSTATUS result;
            {
                DriverScope scope(upper != nullptr ? upper->DriverObject : nullptr);
                result = routine(upper, irp, context);
            }
            // The routine keeps the request: completion stops here and the request stays Owned, so
            // the routine's driver may complete it again later or free it.
            if (result == STATUS_MORE_PROCESSING_REQUIRED) {
                return;
            }
            expected = Irp::State::Owned;
            // Back to Completing to continue upward; failing means the routine completed the
            // request itself and still did not return STATUS_MORE_PROCESSING_REQUIRED.
            if (!irp->mState.compare_exchange_strong(expected, Irp::State::Completing)) {
                VerifierFailure("I/O request completed twice (again while its completion routine ran)");
                return;
            }
        } else if (irp->PendingReturned && irp->CurrentLocation <= irp->StackCount) {
            // With no routine run at this level, the pending mark is passed up to the next
            // location so the level above still learns of it.
            irp->Location(irp->CurrentLocation).Control |= SL_PENDING_RETURNED;
        }
    }
    // Set before the finish callback, so a finisher that frees the request with IoFreeIrp does not
    // find it Completing.
    irp->mState = Irp::State::Completed;
    if (irp->mFinish != nullptr) {
        irp->mFinish(irp, irp->mFinishContext);
    }
}

namespace {

// The end of a request built by IoBuildDeviceIoControlRequest.
void FinishBuiltRequest(Irp* irp, void* /*context*/)
{
    Kernel& kernel = irp->GetKernel();
    const NTSTATUS status = irp->IoStatus.Status;
    // The length check applies only when an output length was given, and the copy is cut to that
    // length: Information 80 with a 64-byte output is reported, then 64 bytes are copied.
    if (!IsError(status) && irp->mCopyBackLength != 0 && irp->IoStatus.Information > irp->mCopyBackLength) {
        VerifierFailure("reply of " + std::to_string(irp->IoStatus.Information) + " bytes is longer than the " +
                        std::to_string(irp->mCopyBackLength) + "-byte output buffer");
    }
    if (!IsError(status) && irp->mCopyBackTo != nullptr && irp->SystemBuffer != nullptr) {
        const size_t length = std::min<size_t>(irp->IoStatus.Information, irp->mCopyBackLength);
        std::memcpy(irp->mCopyBackTo, irp->SystemBuffer, length);
    }
    if (irp->UserIosb != nullptr) {
        *irp->UserIosb = irp->IoStatus;
    }
    if (irp->SystemBuffer != nullptr) {
        kernel.GetPool().Free(irp->SystemBuffer);
        irp->SystemBuffer = nullptr;
    }
    if (irp->MdlAddress != nullptr) {
        IoFreeMdl(irp->MdlAddress);
        irp->MdlAddress = nullptr;
    }
    // The event is read before the request is freed and set after, so a woken waiter finds the
    // status block written and every buffer released.
    Event* event = irp->UserEvent;
    IoFreeIrp(irp);
    if (event != nullptr) {
        KeSetEvent(event, 0, false);
    }
}

} // namespace

Irp* IoBuildDeviceIoControlRequest(uint32_t ioControlCode, DeviceObject* device, void* inputBuffer, uint32_t inputLength,
                                   void* outputBuffer, uint32_t outputLength, bool internalDeviceIoControl, Event* event,
                                   IO_STATUS_BLOCK* ioStatus)
{
    AssertBelowDispatch("IoBuildDeviceIoControlRequest");
    Kernel& kernel = device->GetKernel();
    Irp* irp = IoAllocateIrp(kernel, device->StackSize);
    if (irp == nullptr) {
        return nullptr;
    }
    irp->mFinish = FinishBuiltRequest;
    irp->UserIosb = ioStatus;
    irp->UserEvent = event;
    irp->RequestorMode = KernelMode;

    IO_STACK_LOCATION* next = IoGetNextIrpStackLocation(irp);
    next->MajorFunction = internalDeviceIoControl ? IRP_MJ_INTERNAL_DEVICE_CONTROL : IRP_MJ_DEVICE_CONTROL;
    next->Parameters.DeviceIoControl.IoControlCode = ioControlCode;
    next->Parameters.DeviceIoControl.InputBufferLength = inputLength;
    next->Parameters.DeviceIoControl.OutputBufferLength = outputLength;

    const uint32_t method = IoControlMethod(ioControlCode);
    // Buffered: one system buffer of max(input, output), e.g. 16 in and 64 out give 64 bytes with
    // the input in the first 16; direct methods get a system buffer for the input only.
    const uint32_t systemLength = method == METHOD_BUFFERED ? std::max(inputLength, outputLength) : inputLength;
    // Neither method hands the caller's pointers to the driver as they are: no system buffer, MDL
    // or copy back.
    if (method == METHOD_NEITHER) {
        next->Parameters.DeviceIoControl.Type3InputBuffer = inputBuffer;
        irp->UserBuffer = outputBuffer;
        return irp;
    }
    if (systemLength != 0) {
        irp->SystemBuffer = kernel.GetPool().AllocateObject(systemLength, kSystemBufferTag);
        if (irp->SystemBuffer == nullptr) {
            IoFreeIrp(irp);
            return nullptr;
        }
        if (inputBuffer != nullptr && inputLength != 0) {
            std::memcpy(irp->SystemBuffer, inputBuffer, inputLength);
        }
    }
    if (method == METHOD_BUFFERED) {
        irp->mCopyBackTo = outputBuffer;
        irp->mCopyBackLength = outputLength;
        return irp;
    }
    irp->mCopyBackLength = outputLength; // checked, not copied: the driver writes through the MDL
    if (outputBuffer != nullptr && outputLength != 0) {
        Mdl* mdl = IoAllocateMdl(kernel, outputBuffer, outputLength, false, false, irp);
        if (mdl == nullptr) {
            // On MDL failure the system buffer is freed here, since the request never reaches
            // FinishBuiltRequest.
            if (irp->SystemBuffer != nullptr) {
                kernel.GetPool().Free(irp->SystemBuffer);
            }
            IoFreeIrp(irp);
            return nullptr;
        }
        MmBuildMdlForNonPagedPool(mdl);
    }
    return irp;
}

} // namespace kernel
