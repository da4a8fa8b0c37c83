// Making and destroying the functional device, the outstanding-request count
// on its remove lock, its work items, and MIDI towards the host clients.
#include "busdriver/windows/VexaDevice.h"

#include "busdriver/windows/TarroDeviceInterface.h"
#include "busdriver/windows/VexaDriver.h"

#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/Kernel.h"

#include <new>
#include <string>

namespace windows {

namespace {

// Appends the unit number's decimal digits, each widened from char to char16_t, so unit 12 gives
// "TarroDevice12".
std::u16string DeviceName(uint32_t unitNumber)
{
    std::u16string name = u"TarroDevice";
    for (char c : std::to_string(unitNumber)) {
        name += char16_t(c);
    }
    return name;
}

} // namespace

// Each failure undoes the steps before it: a failed pool allocation deletes the device object, and
// a failed construction goes through Destroy.
kernel::NTSTATUS VexaDevice::Create(VexaDriver& driver, kernel::DeviceObject* physicalDevice, uint32_t unitNumber,
                                    VexaDevice** created)
{
    *created = nullptr;
    kernel::DeviceObject* device = nullptr;
    const kernel::NTSTATUS made = CreateDeviceObject(driver.Object(), DeviceName(unitNumber), &device);
    if (!kernel::NT_SUCCESS(made)) {
        return made;
    }
    kernel::Kernel& kernel = device->GetKernel();
    // The object lives in zeroed non-paged pool tagged with the driver's class tag, the same tag
    // Destroy frees it with.
    void* memory = kernel::ExAllocatePoolZero(kernel, kernel::PoolType::NonPaged, sizeof(VexaDevice), driver.ClassPoolTag());
    if (memory == nullptr) {
        kernel::IoDeleteDevice(device);
        return kernel::STATUS_INSUFFICIENT_RESOURCES;
    }
    auto* vexa = new (memory) VexaDevice(driver, device, physicalDevice, unitNumber);
    const kernel::NTSTATUS status = vexa->ConstructionStatus();
    if (!kernel::NT_SUCCESS(status)) {
        vexa->Destroy();
        return status;
    }
    // The initializing flag is cleared only after the object is fully built, so the I/O manager
    // sends it no requests before then.
    device->Flags &= ~kernel::DO_DEVICE_INITIALIZING;
    *created = vexa;
    return status;
}

VexaDevice::VexaDevice(VexaDriver& driver, kernel::DeviceObject* device, kernel::DeviceObject* physicalDevice,
                       uint32_t unitNumber)
    : PnpDevice(device, physicalDevice, GUID_TarroDeviceInterface),
      TarroWinDevice(driver, device, *this),
      mDriverInstance(driver),
      mUnitNumber(unitNumber)
{
}

VexaDevice::~VexaDevice() = default;

void VexaDevice::Destroy()
{
    // The kernel and tag are read before the destructor runs, because the members are gone
    // afterwards and the memory is freed only then.
    kernel::Kernel& kernel = SystemDeviceObject()->GetKernel();
    const kernel::PoolTag tag = mDriverInstance.ClassPoolTag();
    void* memory = this;
    this->~VexaDevice();
    kernel::ExFreePoolWithTag(kernel, memory, tag);
}

void VexaDevice::IncrementOutstandingRequests()
{
    // If removal has begun the lock cannot be held, so the request is counted in mUnheldRequests
    // instead and its decrement releases nothing.
    if (!kernel::NT_SUCCESS(kernel::IoAcquireRemoveLock(&GetRemoveLock(), this))) {
        mUnheldRequests.fetch_add(1, std::memory_order_acq_rel);
    }
}

void VexaDevice::DecrementOutstandingRequests()
{
    // Unheld counts are used up first. With two counted during removal, the next two decrements
    // take 2 to 1 to 0 without releasing, and the third releases the lock. A failed exchange
    // reloads unheld and the loop retries.
    int32_t unheld = mUnheldRequests.load(std::memory_order_acquire);
    while (unheld > 0) {
        if (mUnheldRequests.compare_exchange_weak(unheld, unheld - 1, std::memory_order_acq_rel)) {
            return;
        }
    }
    kernel::IoReleaseRemoveLock(&GetRemoveLock(), this);
}

DeviceWorkItem* VexaDevice::NewWorkItem(void (*routine)(DeviceWorkItem*, VexaDevice*))
{
    auto* item = static_cast<DeviceWorkItem*>(
        kernel::ExAllocatePoolWithTag(GetKernel(), kernel::PoolType::NonPaged, sizeof(DeviceWorkItem), VexaDriver::kDriverTag));
    if (item == nullptr) {
        return nullptr;
    }
    kernel::ExInitializeWorkItem(&item->mItem, WorkItemTrampoline, item);
    item->mRoutine = routine;
    item->mDevice = this;
    return item;
}

bool VexaDevice::QueueWorkItem(DeviceWorkItem* item, kernel::WORK_QUEUE_TYPE queue)
{
    // The hold is keyed to the item and ended by EndWorkItem. On failure the item is already
    // freed, so the caller must not touch it.
    if (!kernel::NT_SUCCESS(kernel::IoAcquireRemoveLock(&GetRemoveLock(), item))) {
        kernel::ExFreePoolWithTag(GetKernel(), item, VexaDriver::kDriverTag);
        return false;
    }
    kernel::ExQueueWorkItem(GetKernel(), &item->mItem, queue);
    return true;
}

void VexaDevice::EndWorkItem(DeviceWorkItem* item)
{
    kernel::ExFreePoolWithTag(GetKernel(), item, VexaDriver::kDriverTag);
    // Last: once the hold ends, removal may go on and free the device.
    kernel::IoReleaseRemoveLock(&GetRemoveLock(), item);
}

void VexaDevice::WorkItemTrampoline(void* parameter)
{
    auto* item = static_cast<DeviceWorkItem*>(parameter);
    // Every routine queued in these files ends by calling EndWorkItem with its item.
    item->mRoutine(item, item->mDevice);
}

void VexaDevice::DeliverMIDIToHost(core::MIDIEvent event)
{
    // The unit's event goes first to the direct-call client's parsers, then to the WDM client
    // streams' MIDI input.
    DeliverMIDIEvent(event);
    DeliverToWdmMidiInput(event);
}

} // namespace windows
