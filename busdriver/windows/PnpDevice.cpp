/*
 * Routes each request from a device object to its PnpDevice through a pointer in the device
 * extension, takes the remove lock, and hands the request to Plug and Play, power, device-control
 * or cleanup handling, or passes it straight down. Start waits for the devices below before
 * querying capabilities and calling HandleStart, and remove passes the request down before
 * Destroy. The paths here release the hold through PassDown, CompleteRequest or ReleaseHold,
 * except remove, where HandleRemove has already done it.
 */
#include "busdriver/windows/PnpDevice.h"

#include "platform/kernel/DeviceInterfaces.h"
#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Irp.h"
#include "platform/kernel/Pool.h"
#include "platform/kernel/PnpManager.h"

#include <algorithm>

namespace windows {

namespace {

DeviceDispatchTarget* TargetOf(kernel::DeviceObject* device)
{
    // The extension's first slot holds the target, which is null until construction succeeds and
    // again once the destructor runs; a device object without an extension has no target.
    return device->DeviceExtension != nullptr ? *static_cast<DeviceDispatchTarget**>(device->DeviceExtension) : nullptr;
}

kernel::NTSTATUS Finish(kernel::Irp* irp, kernel::NTSTATUS status)
{
    irp->IoStatus.Status = status;
    kernel::IoCompleteRequest(irp, kernel::IO_NO_INCREMENT);
    return status;
}

} // namespace

kernel::NTSTATUS PnpDevice::CreateDeviceObject(kernel::DriverObject* driver, const std::u16string& name,
                                               kernel::DeviceObject** device)
{
    return kernel::IoCreateDevice(driver, kExtensionSize, name, kernel::FILE_DEVICE_UNKNOWN, 0, false, device);
}

PnpDevice::PnpDevice(kernel::DeviceObject* device, kernel::DeviceObject* physical, const kernel::GUID& interfaceClass)
    : mDeviceObject(device), mPhysicalDevice(physical), mRemoveLock(device->GetKernel())
{
    kernel::IoInitializeRemoveLock(&mRemoveLock, kernel::PoolTagOf("New "), 0, 0);
    mLowerDevice = kernel::IoAttachDeviceToDeviceStack(device, physical);
    if (mLowerDevice == nullptr) {
        mConstructionStatus = kernel::STATUS_NO_SUCH_DEVICE;
        return;
    }
    mConstructionStatus = kernel::IoRegisterDeviceInterface(physical, &interfaceClass, nullptr, &mDeviceInterfaceLink);
    // The pointer is stored only on success, so a device whose construction failed answers every
    // request with STATUS_NO_SUCH_DEVICE from DispatchEntry.
    if (kernel::NT_SUCCESS(mConstructionStatus)) {
        *static_cast<DeviceDispatchTarget**>(device->DeviceExtension) = this;
    }
}

// The extension is cleared first, so requests arriving during teardown are refused by
// DispatchEntry, and the detach runs only if the attach returned a device.
PnpDevice::~PnpDevice()
{
    *static_cast<DeviceDispatchTarget**>(mDeviceObject->DeviceExtension) = nullptr;
    if (mLowerDevice != nullptr) {
        kernel::IoDetachDevice(mLowerDevice);
    }
    kernel::IoDeleteDevice(mDeviceObject);
}

kernel::Kernel& PnpDevice::PnpKernel() const { return mDeviceObject->GetKernel(); }

kernel::NTSTATUS PnpDevice::DispatchEntry(kernel::DeviceObject* device, kernel::Irp* irp)
{
    DeviceDispatchTarget* target = TargetOf(device);
    if (target == nullptr) {
        return Finish(irp, kernel::STATUS_NO_SUCH_DEVICE);
    }
    return target->Dispatch(irp);
}

kernel::NTSTATUS PnpDevice::Dispatch(kernel::Irp* irp)
{
    const uint8_t major = kernel::IoGetCurrentIrpStackLocation(irp)->MajorFunction;
    // A failed acquire means removal has begun, so the request is completed with that status and
    // reaches no handler.
    const kernel::NTSTATUS held = kernel::IoAcquireRemoveLock(&mRemoveLock, irp);
    if (!kernel::NT_SUCCESS(held)) {
        // A power request still lets the next one in before it is completed, as the power manager
        // requires.
        if (major == kernel::IRP_MJ_POWER) {
            kernel::PoStartNextPowerIrp(irp);
        }
        return Finish(irp, held);
    }
    switch (major) {
    case kernel::IRP_MJ_PNP:
        return DispatchPnp(irp);
    case kernel::IRP_MJ_POWER:
        return DispatchPower(irp);
    case kernel::IRP_MJ_DEVICE_CONTROL:
        return HandleDeviceControl(irp);
    case kernel::IRP_MJ_CLEANUP:
        return Cleanup(irp);
    default:
        // Create, close and internal device control belong to the unit's device.
        return PassDown(irp);
    }
}

kernel::NTSTATUS PnpDevice::DispatchPnp(kernel::Irp* irp)
{
    switch (kernel::IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case kernel::IRP_MN_START_DEVICE:
        return Start(irp);
    case kernel::IRP_MN_STOP_DEVICE:
        // HandleStop's status is left in the request for the drivers below, which may replace it
        // when they complete it.
        irp->IoStatus.Status = HandleStop(irp);
        return PassDown(irp);
    case kernel::IRP_MN_REMOVE_DEVICE:
        return Remove(irp);
    case kernel::IRP_MN_SURPRISE_REMOVAL:
        irp->IoStatus.Status = HandleSurpriseRemoval(irp);
        return PassDown(irp);
    case kernel::IRP_MN_QUERY_CAPABILITIES:
        return QueryCapabilities(irp);
    case kernel::IRP_MN_QUERY_DEVICE_RELATIONS:
        return QueryRelations(irp);
    default:
        return PassDown(irp);
    }
}

kernel::NTSTATUS PnpDevice::Start(kernel::Irp* irp)
{
    // The devices below start first, and SignalLowerDone holds the request back, so it is still
    // this driver's to complete afterwards.
    kernel::NTSTATUS status = ForwardAndWait(irp);
    if (kernel::NT_SUCCESS(status)) {
        QueryLowerCapabilities();
        status = HandleStart(irp);
    }
    if (kernel::NT_SUCCESS(status)) {
        SetInterfaceState(true);
    }
    return CompleteRequest(irp, status);
}

kernel::NTSTATUS PnpDevice::Remove(kernel::Irp* irp)
{
    // HandleRemove has given up the dispatcher's hold and waited out the rest.
    HandleRemove(irp);
    // The interface goes off before the request goes down, and Destroy runs only after
    // IoCallDriver returns, since that call still uses mLowerDevice.
    SetInterfaceState(false);
    irp->IoStatus.Status = kernel::STATUS_SUCCESS;
    kernel::IoSkipCurrentIrpStackLocation(irp);
    const kernel::NTSTATUS status = kernel::IoCallDriver(mLowerDevice, irp);
    Destroy();
    return status;
}

kernel::NTSTATUS PnpDevice::QueryCapabilities(kernel::Irp* irp)
{
    kernel::IoCopyCurrentIrpStackLocationToNext(irp);
    kernel::IoSetCompletionRoutine(irp, CapabilitiesDone, this, true, true, true);
    ReleaseHold(irp);
    return kernel::IoCallDriver(mLowerDevice, irp);
}

kernel::NTSTATUS PnpDevice::CapabilitiesDone(kernel::DeviceObject*, kernel::Irp* irp, void* context)
{
    // This routine lets completion go on upward, so it must carry the lower driver's pending mark
    // into this stack location.
    if (irp->PendingReturned) {
        kernel::IoMarkIrpPending(irp);
    }
    kernel::DEVICE_CAPABILITIES* capabilities =
        kernel::IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceCapabilities.Capabilities;
    if (kernel::NT_SUCCESS(irp->IoStatus.Status) && capabilities != nullptr) {
        // The flag is raised on the way up, before the copy is kept, so both the requester and
        // this object see surprise removal allowed.
        capabilities->SurpriseRemovalOK = 1;
        static_cast<PnpDevice*>(context)->mCapabilities = *capabilities;
    }
    return kernel::STATUS_SUCCESS;
}

kernel::NTSTATUS PnpDevice::QueryRelations(kernel::Irp* irp)
{
    // Only bus relations are answered here. A failure to fill the children's list completes the
    // request without sending it down, and success sets a success status before passing it on.
    if (kernel::IoGetCurrentIrpStackLocation(irp)->Parameters.QueryDeviceRelations.Type == kernel::BusRelations) {
        const kernel::NTSTATUS status = mChildren.FillBusRelations(irp);
        if (!kernel::NT_SUCCESS(status)) {
            return CompleteRequest(irp, status);
        }
        irp->IoStatus.Status = kernel::STATUS_SUCCESS;
    }
    return PassDown(irp);
}

kernel::NTSTATUS PnpDevice::Cleanup(kernel::Irp* irp)
{
    // Nothing of the closing file waits in a queue here; what it owns goes.
    HandleCleanup(kernel::IoGetCurrentIrpStackLocation(irp)->FileObject);
    irp->IoStatus.Information = 0;
    return CompleteRequest(irp, kernel::STATUS_SUCCESS);
}

kernel::NTSTATUS PnpDevice::DispatchPower(kernel::Irp* irp)
{
    kernel::PoStartNextPowerIrp(irp);
    const kernel::IO_STACK_LOCATION* location = kernel::IoGetCurrentIrpStackLocation(irp);
    // Only a set request changes the recorded state; queries pass down unchanged.
    if (location->MinorFunction == kernel::IRP_MN_SET_POWER) {
        // A system state is carried out as the device state it maps to.
        const kernel::DEVICE_POWER_STATE state = location->Parameters.Power.Type == kernel::DevicePowerState
                                                     ? location->Parameters.Power.State.DeviceState
                                                     : DevicePowerStateFor(location->Parameters.Power.State.SystemState);
        mPowerState.store(state, std::memory_order_release);
    }
    kernel::IoCopyCurrentIrpStackLocationToNext(irp);
    ReleaseHold(irp);
    return kernel::PoCallDriver(mLowerDevice, irp);
}

kernel::DEVICE_POWER_STATE PnpDevice::DevicePowerStateFor(kernel::SYSTEM_POWER_STATE state) const
{
    // States past the capability table map to D3. Example: if the table maps the system state to
    // D3 and the children's lowest is D2, min gives D2, since lower values are more powered.
    const kernel::DEVICE_POWER_STATE mapped =
        state < kernel::PowerSystemMaximum ? mCapabilities.DeviceState[state] : kernel::PowerDeviceD3;
    return std::min(mapped, mChildren.LowestPowerState());
}

kernel::NTSTATUS PnpDevice::ForwardAndWait(kernel::Irp* irp)
{
    kernel::Event done(PnpKernel(), kernel::NotificationEvent, false);
    kernel::IoCopyCurrentIrpStackLocationToNext(irp);
    kernel::IoSetCompletionRoutine(irp, SignalLowerDone, &done, true, true, true);
    // Only a pending call is waited on, because SignalLowerDone signals only then; otherwise the
    // request has already completed and its status can be read at once.
    if (kernel::IoCallDriver(mLowerDevice, irp) == kernel::STATUS_PENDING) {
        kernel::KeWaitForSingleObject(&done, nullptr);
    }
    return irp->IoStatus.Status;
}

void PnpDevice::QueryLowerCapabilities()
{
    // The request is sized to the stack below and freed after the query whatever its result; an
    // allocation failure leaves the capabilities as they were.
    kernel::Irp* irp = kernel::IoAllocateIrp(PnpKernel(), mLowerDevice->StackSize);
    if (irp == nullptr) {
        return;
    }
    kernel::DEVICE_CAPABILITIES capabilities{};
    // Size, Version 1, all-ones Address and UINumber, and a not-supported status set beforehand
    // are what the Plug and Play rules ask of a driver that sends this query itself.
    capabilities.Size = sizeof capabilities;
    capabilities.Version = 1;
    capabilities.Address = 0xFFFFFFFF;
    capabilities.UINumber = 0xFFFFFFFF;
    irp->IoStatus.Status = kernel::STATUS_NOT_SUPPORTED;
    kernel::IO_STACK_LOCATION* next = kernel::IoGetNextIrpStackLocation(irp);
    next->MajorFunction = kernel::IRP_MJ_PNP;
    next->MinorFunction = kernel::IRP_MN_QUERY_CAPABILITIES;
    next->Parameters.DeviceCapabilities.Capabilities = &capabilities;
    kernel::Event done(PnpKernel(), kernel::NotificationEvent, false);
    kernel::IoSetCompletionRoutine(irp, SignalLowerDone, &done, true, true, true);
    if (kernel::IoCallDriver(mLowerDevice, irp) == kernel::STATUS_PENDING) {
        kernel::KeWaitForSingleObject(&done, nullptr);
    }
    if (kernel::NT_SUCCESS(irp->IoStatus.Status)) {
        mCapabilities = capabilities;
    }
    kernel::IoFreeIrp(irp);
}

kernel::NTSTATUS PnpDevice::SignalLowerDone(kernel::DeviceObject*, kernel::Irp* irp, void* context)
{
    if (irp->PendingReturned) {
        kernel::KeSetEvent(static_cast<kernel::Event*>(context), 0, false);
    }
    // The request is this driver's again; the start completes it.
    return kernel::STATUS_MORE_PROCESSING_REQUIRED;
}

kernel::NTSTATUS PnpDevice::PassDown(kernel::Irp* irp)
{
    // The hold is released first, because once IoCallDriver is called the request may complete and
    // no longer be this driver's.
    ReleaseHold(irp);
    kernel::IoSkipCurrentIrpStackLocation(irp);
    return kernel::IoCallDriver(mLowerDevice, irp);
}

kernel::NTSTATUS PnpDevice::CompleteRequest(kernel::Irp* irp, kernel::NTSTATUS status)
{
    ReleaseHold(irp);
    return Finish(irp, status);
}

void PnpDevice::ReleaseHold(kernel::Irp* irp) { kernel::IoReleaseRemoveLock(&mRemoveLock, irp); }

void PnpDevice::SetInterfaceState(bool enable)
{
    // With no registered link there is nothing to turn on or off.
    if (!mDeviceInterfaceLink.empty()) {
        kernel::IoSetDeviceInterfaceState(PnpKernel(), mDeviceInterfaceLink, enable);
    }
}

} // namespace windows
