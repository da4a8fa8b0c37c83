/*
 * Serves as the device object for one bus unit, answering every major function that
 * DispatchUnitDevice routes to it. Create, close, cleanup, Plug and Play and power requests
 * complete at once. Class requests are handed to the bus driver with a PendingRequest whose
 * callbacks mark the IRP pending and later complete it through Finish. Each outstanding IRP is
 * kept in mPending under mLock, so the cancel routine, Finish and CancelAll can find its
 * PendingRequest. Entries are erased before the IRP completes.
 */
#include "platform/ieee1394/UnitDevice.h"

#include "platform/ieee1394/BusDriver.h"
#include "platform/ieee1394/RequestBlock.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/PnpTypes.h"
#include "platform/kernel/Pool.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace ieee1394 {

using namespace kernel;

namespace {

// The status is returned from the argument rather than read back from the IRP once it has been
// handed to IoCompleteRequest.
NTSTATUS CompleteWith(Irp* irp, NTSTATUS status, uintptr_t information = 0)
{
    irp->IoStatus = {status, information};
    IoCompleteRequest(irp, IO_NO_INCREMENT);
    return status;
}

// The device extension's first pointer-sized slot holds the owning UnitDevice.
UnitDevice* UnitDeviceOf(DeviceObject* device)
{
    return *static_cast<UnitDevice**>(device->DeviceExtension);
}

// A reply string for Plug and Play: paged pool, which the manager frees;
// each string ends in a NUL, and a list in one more.
NTSTATUS ReplyStrings(Irp* irp, Kernel& kernel, const std::vector<std::u16string>& strings, bool list)
{
    // Example: {"AB"} without list packs "AB\0", 3 characters or 6 bytes; {"A","B"} as a list
    // packs "A\0B\0\0", 5 characters or 10 bytes.
    std::u16string packed;
    for (const std::u16string& text : strings) {
        packed += text;
        packed += u'\0';
    }
    if (list) {
        packed += u'\0';
    }
    void* memory = kernel.GetPool().Allocate(PoolType::Paged, packed.size() * sizeof(char16_t), PoolTagOf("1394"), false);
    if (memory == nullptr) {
        return CompleteWith(irp, STATUS_INSUFFICIENT_RESOURCES);
    }
    std::memcpy(memory, packed.data(), packed.size() * sizeof(char16_t));
    // The buffer pointer itself travels back in IoStatus.Information.
    return CompleteWith(irp, STATUS_SUCCESS, reinterpret_cast<uintptr_t>(memory));
}

} // namespace

UnitIdentifiers DefaultUnitIdentifiers(const sim::BusNode& unit)
{
    // The buffer holds 16 hexadecimal digits plus the NUL that snprintf writes; a GUID of 0x1A
    // prints as "000000000000001A".
    char digits[17];
    std::snprintf(digits, sizeof digits, "%016llX", static_cast<unsigned long long>(unit.Guid()));
    // Only the 16 digits are copied, so the NUL is not part of the instance id.
    return UnitIdentifiers{kUnitHardwareId, {kUnitHardwareId}, std::u16string(digits, digits + 16)};
}

NTSTATUS DispatchUnitDevice(DeviceObject* device, Irp* irp)
{
    return UnitDeviceOf(device)->Dispatch(irp);
}

size_t UnitDevice::PendingCount() const
{
    std::lock_guard guard(mLock);
    return mPending.size();
}

NTSTATUS UnitDevice::Dispatch(Irp* irp)
{
    IO_STACK_LOCATION* location = IoGetCurrentIrpStackLocation(irp);
    switch (location->MajorFunction) {
    case IRP_MJ_CREATE:
    case IRP_MJ_CLOSE:
    case IRP_MJ_CLEANUP: return CompleteWith(irp, STATUS_SUCCESS);
    case IRP_MJ_INTERNAL_DEVICE_CONTROL:
        if (location->Parameters.DeviceIoControl.IoControlCode == IOCTL_1394_CLASS) {
            return SendRequestBlock(irp);
        }
        return CompleteWith(irp, STATUS_INVALID_DEVICE_REQUEST);
    case IRP_MJ_PNP: return Pnp(irp);
    case IRP_MJ_POWER: return Power(irp);
    // System control is not handled here; the IRP completes with the status and information it
    // arrived with.
    case IRP_MJ_SYSTEM_CONTROL: return CompleteWith(irp, irp->IoStatus.Status, irp->IoStatus.Information);
    }
    return CompleteWith(irp, STATUS_INVALID_DEVICE_REQUEST);
}

NTSTATUS UnitDevice::SendRequestBlock(Irp* irp)
{
    auto* irb = static_cast<Irb*>(IoGetCurrentIrpStackLocation(irp)->Parameters.Others.Argument1);
    if (irb == nullptr) {
        return CompleteWith(irp, STATUS_INVALID_PARAMETER);
    }
    DeviceObject* above = mDevice->AttachedDevice;
    // The origin names the unit and the driver of the device attached above this one, or null when
    // nothing is attached.
    const RequestOrigin origin{mUnit, above != nullptr ? above->DriverObject : nullptr};
    auto request = std::make_shared<PendingRequest>([this, irp](NTSTATUS status) { Finish(irp, status); },
                                                    [irp] { IoMarkIrpPending(irp); });
    {
        std::lock_guard guard(mLock);
        // The entry goes in before the cancel routine is set, so a cancel that fires from then on
        // finds the request.
        mPending[irp] = request;
    }
    IoSetCancelRoutine(irp, &UnitDevice::Cancel);
    // Cancelled before the routine was set: nobody else will run it.
    if (irp->Cancel && IoSetCancelRoutine(irp, nullptr) != nullptr) {
        {
            std::lock_guard guard(mLock);
            mPending.erase(irp);
        }
        return CompleteWith(irp, STATUS_CANCELLED);
    }
    // With STATUS_PENDING, the request now belongs to the bus driver, which ends it later through
    // the first callback (Finish).
    const NTSTATUS status = mBus.Execute(origin, *irb, request);
    if (status != STATUS_PENDING) {
        {
            std::lock_guard guard(mLock);
            mPending.erase(irp);
        }
        // The map entry is gone first, so a cancel routine that fires in between finds nothing and
        // leaves the IRP alone.
        IoSetCancelRoutine(irp, nullptr);
        return CompleteWith(irp, status);
    }
    return STATUS_PENDING; // marked pending, and perhaps completed already

}

void UnitDevice::CancelAll()
{
    // The requests are copied out under the lock and cancelled after it is released, because
    // ending a request calls Finish, which takes mLock again; the shared pointers keep each
    // request alive after Finish erases its entry.
    std::vector<std::shared_ptr<PendingRequest>> pending;
    {
        std::lock_guard guard(mLock);
        for (const auto& [irp, request] : mPending) {
            pending.push_back(request);
        }
    }
    for (const auto& request : pending) {
        request->Cancel();
    }
}

void UnitDevice::Finish(Irp* irp, NTSTATUS status)
{
    {
        std::lock_guard guard(mLock);
        // The entry is erased before completion, so mPending never holds an IRP that has already
        // been completed.
        mPending.erase(irp);
    }
    IoSetCancelRoutine(irp, nullptr);
    CompleteWith(irp, status);
}

void UnitDevice::Cancel(DeviceObject* device, Irp* irp)
{
    // Static because the kernel calls cancel routines with only the device and IRP; the UnitDevice
    // comes from the extension.
    UnitDevice* self = UnitDeviceOf(device);
    std::shared_ptr<PendingRequest> request;
    {
        std::lock_guard guard(self->mLock);
        auto found = self->mPending.find(irp);
        if (found != self->mPending.end()) {
            request = found->second;
        }
    }
    // No entry means the IRP is already finishing or finished on another path, and nothing is
    // done.
    if (request) {
        request->Cancel();
    }
}

NTSTATUS UnitDevice::Pnp(Irp* irp)
{
    switch (IoGetCurrentIrpStackLocation(irp)->MinorFunction) {
    case IRP_MN_START_DEVICE:
    case IRP_MN_STOP_DEVICE:
    case IRP_MN_QUERY_STOP_DEVICE:
    case IRP_MN_CANCEL_STOP_DEVICE:
    case IRP_MN_QUERY_REMOVE_DEVICE:
    case IRP_MN_CANCEL_REMOVE_DEVICE:
    case IRP_MN_SURPRISE_REMOVAL:
    case IRP_MN_REMOVE_DEVICE: return CompleteWith(irp, STATUS_SUCCESS);
    case IRP_MN_QUERY_CAPABILITIES: return QueryCapabilities(irp);
    case IRP_MN_QUERY_ID: return QueryId(irp);
    case IRP_MN_QUERY_DEVICE_RELATIONS:
        if (IoGetCurrentIrpStackLocation(irp)->Parameters.QueryDeviceRelations.Type == TargetDeviceRelation) {
            return QueryTargetRelation(irp);
        }
        // Other relation types fall through and complete with their incoming status.
        break;
    }
    return CompleteWith(irp, irp->IoStatus.Status, irp->IoStatus.Information);
}

NTSTATUS UnitDevice::QueryCapabilities(Irp* irp)
{
    DEVICE_CAPABILITIES* capabilities = IoGetCurrentIrpStackLocation(irp)->Parameters.DeviceCapabilities.Capabilities;
    // A missing structure or one smaller than this build's layout is refused rather than partly
    // filled.
    if (capabilities == nullptr || capabilities->Size < sizeof(DEVICE_CAPABILITIES)) {
        return CompleteWith(irp, STATUS_INVALID_PARAMETER);
    }
    capabilities->Removable = 1;
    capabilities->UniqueID = 1;
    capabilities->DeviceD1 = 0;
    capabilities->DeviceD2 = 0;
    // The address is the unit's current node number, or 0xFFFF when the bus has none for it.
    capabilities->Address = mBus.GetBus().NodeNumberOf(mUnit).value_or(0xFFFF);
    capabilities->DeviceState[PowerSystemUnspecified] = PowerDeviceUnspecified;
    capabilities->DeviceState[PowerSystemWorking] = PowerDeviceD0;
    // Every sleeping, hibernate and shutdown state maps the device to D3.
    for (SYSTEM_POWER_STATE sleeping : {PowerSystemSleeping1, PowerSystemSleeping2, PowerSystemSleeping3, PowerSystemHibernate,
                                        PowerSystemShutdown}) {
        capabilities->DeviceState[sleeping] = PowerDeviceD3;
    }
    capabilities->SystemWake = PowerSystemUnspecified;
    capabilities->DeviceWake = PowerDeviceUnspecified;
    return CompleteWith(irp, STATUS_SUCCESS);
}

NTSTATUS UnitDevice::QueryId(Irp* irp)
{
    Kernel& kernel = mDevice->GetKernel();
    switch (IoGetCurrentIrpStackLocation(irp)->Parameters.QueryId.IdType) {
    case BusQueryDeviceID: return ReplyStrings(irp, kernel, {mIdentifiers.deviceId}, false);
    // Hardware ids are a list and take the extra terminating NUL; the device and instance ids are
    // single strings.
    case BusQueryHardwareIDs: return ReplyStrings(irp, kernel, mIdentifiers.hardwareIds, true);
    case BusQueryInstanceID: return ReplyStrings(irp, kernel, {mIdentifiers.instanceId}, false);
    default: break;
    }
    return CompleteWith(irp, irp->IoStatus.Status, irp->IoStatus.Information);
}

NTSTATUS UnitDevice::QueryTargetRelation(Irp* irp)
{
    DEVICE_RELATIONS* relations = AllocateDeviceRelations(mDevice->GetKernel(), 1);
    if (relations == nullptr) {
        return CompleteWith(irp, STATUS_INSUFFICIENT_RESOURCES);
    }
    relations->Objects()[0] = mDevice;
    // The relations list carries a reference of its own for whoever receives and releases it.
    ObReferenceObject(mDevice);
    return CompleteWith(irp, STATUS_SUCCESS, reinterpret_cast<uintptr_t>(relations));
}

NTSTATUS UnitDevice::Power(Irp* irp)
{
    IO_STACK_LOCATION* location = IoGetCurrentIrpStackLocation(irp);
    switch (location->MinorFunction) {
    case IRP_MN_SET_POWER:
        if (location->Parameters.Power.Type == DevicePowerState) {
            // Only a device power state is recorded; a system power set succeeds without changing
            // mPowerState.
            mPowerState = location->Parameters.Power.State.DeviceState;
        }
        return CompleteWith(irp, STATUS_SUCCESS);
    case IRP_MN_QUERY_POWER: return CompleteWith(irp, STATUS_SUCCESS);
    }
    // Any other power minor function, including wait-wake, answers STATUS_NOT_SUPPORTED.
    return CompleteWith(irp, STATUS_NOT_SUPPORTED);
}

} // namespace ieee1394
