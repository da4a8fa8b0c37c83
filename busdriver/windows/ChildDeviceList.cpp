/*
 * Keeps a mutex-guarded list of child device objects, each with its power state; a new entry
 * starts at D0. The bus relations are filled from a copy of the list taken under the lock. The
 * lowest power state is the minimum over all entries.
 */
#include "busdriver/windows/ChildDeviceList.h"

#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/Irp.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Pool.h"

#include <algorithm>

namespace windows {

void ChildDeviceList::Add(kernel::DeviceObject* child)
{
    std::lock_guard guard(mLock);
    // Nothing checks for a duplicate here; Remove erases every entry for the device, and
    // SetPowerState updates each one.
    mChildren.push_back({child, kernel::PowerDeviceD0});
}

void ChildDeviceList::Remove(kernel::DeviceObject* child)
{
    std::lock_guard guard(mLock);
    std::erase_if(mChildren, [child](const Child& entry) { return entry.mDevice == child; });
}

void ChildDeviceList::SetPowerState(kernel::DeviceObject* child, kernel::DEVICE_POWER_STATE state)
{
    std::lock_guard guard(mLock);
    for (Child& entry : mChildren) {
        if (entry.mDevice == child) {
            entry.mPowerState = state;
        }
    }
}

std::vector<kernel::DeviceObject*> ChildDeviceList::Devices() const
{
    std::lock_guard guard(mLock);
    std::vector<kernel::DeviceObject*> devices;
    for (const Child& entry : mChildren) {
        devices.push_back(entry.mDevice);
    }
    return devices;
}

kernel::NTSTATUS ChildDeviceList::FillBusRelations(kernel::Irp* irp) const
{
    // The copy is taken under the lock, so the allocation and the referencing below run without
    // holding it.
    const std::vector<kernel::DeviceObject*> children = Devices();
    auto* earlier = reinterpret_cast<kernel::DEVICE_RELATIONS*>(irp->IoStatus.Information);
    // With no children, any list a driver above reported stays as it is.
    if (children.empty()) {
        return kernel::STATUS_SUCCESS;
    }
    // Example: two objects from above and one child make a list of three, with the child at index
    // 2.
    const uint32_t kept = earlier != nullptr ? earlier->Count : 0;
    kernel::DEVICE_RELATIONS* relations =
        kernel::AllocateDeviceRelations(irp->GetKernel(), kept + uint32_t(children.size()));
    if (relations == nullptr) {
        // On failure the earlier list stays in place, neither freed nor replaced.
        return kernel::STATUS_INSUFFICIENT_RESOURCES;
    }
    if (earlier != nullptr) {
        std::copy_n(earlier->Objects(), kept, relations->Objects());
        // The earlier list is freed only after its objects are copied; the new list takes its
        // place in Information.
        irp->GetKernel().GetPool().Free(earlier);
    }
    for (size_t i = 0; i < children.size(); ++i) {
        // Each reported child gets a reference, which whoever receives the relations owns.
        kernel::ObReferenceObject(children[i]);
        relations->Objects()[kept + i] = children[i];
    }
    irp->IoStatus.Information = reinterpret_cast<uintptr_t>(relations);
    return kernel::STATUS_SUCCESS;
}

kernel::DEVICE_POWER_STATE ChildDeviceList::LowestPowerState() const
{
    std::lock_guard guard(mLock);
    // D0 has the smallest value, so the minimum is the most powered state; with no entries the
    // start value is returned.
    kernel::DEVICE_POWER_STATE lowest = kernel::PowerDeviceMaximum;
    for (const Child& entry : mChildren) {
        lowest = std::min(lowest, entry.mPowerState);
    }
    return lowest;
}

} // namespace windows
