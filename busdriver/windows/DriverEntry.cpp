// The driver instance's creation, the driver object's entries and unload.
#include "busdriver/windows/DriverEntry.h"

#include "busdriver/windows/PnpDevice.h"
#include "busdriver/windows/VexaDriver.h"

#include "platform/kernel/DriverObject.h"
#include "platform/kernel/Kernel.h"

#include <new>

namespace windows {

namespace {

// Forwards AddDevice to the instance that VexaDriver::Of gives for this driver object.
kernel::NTSTATUS AddDeviceEntry(kernel::DriverObject* driverObject, kernel::DeviceObject* physicalDevice)
{
    return VexaDriver::Of(driverObject)->AddDevice(physicalDevice);
}

void UnloadEntry(kernel::DriverObject* driverObject)
{
    // When no instance is found, unload does nothing.
    VexaDriver* driver = VexaDriver::Of(driverObject);
    if (driver == nullptr) {
        return;
    }
    // The extension is cleared first. Because the instance was built with placement new in pool
    // memory, its destructor is called by hand and the block is then freed with the same tag.
    driverObject->DriverExtension = nullptr;
    driver->~VexaDriver();
    kernel::ExFreePoolWithTag(driverObject->GetKernel(), driver, VexaDriver::kDriverTag);
}

} // namespace

kernel::NTSTATUS VexaDriverEntry(kernel::DriverObject* driverObject, const std::u16string& registryPath)
{
    // Non-paged, zero-filled memory for the instance. A refused allocation returns before anything
    // is set on the driver object.
    void* memory = kernel::ExAllocatePoolZero(driverObject->GetKernel(), kernel::PoolType::NonPaged, sizeof(VexaDriver),
                                              VexaDriver::kDriverTag);
    if (memory == nullptr) {
        return kernel::STATUS_INSUFFICIENT_RESOURCES;
    }
    auto* driver = new (memory) VexaDriver(driverObject, registryPath);
    driverObject->DriverExtension = driver;
    // All seven major functions share PnpDevice::DispatchEntry.
    for (const uint8_t major : {kernel::IRP_MJ_CREATE, kernel::IRP_MJ_CLOSE, kernel::IRP_MJ_DEVICE_CONTROL,
                                kernel::IRP_MJ_INTERNAL_DEVICE_CONTROL, kernel::IRP_MJ_CLEANUP, kernel::IRP_MJ_POWER,
                                kernel::IRP_MJ_PNP}) {
        driverObject->MajorFunction[major] = PnpDevice::DispatchEntry;
    }
    driverObject->DriverUnload = UnloadEntry;
    driverObject->AddDevice = AddDeviceEntry;
    // The instance's own setup runs after the entries are set, and its status is returned whether
    // or not it succeeds.
    const kernel::NTSTATUS status = driver->DriverEntry(registryPath);
    if (!kernel::NT_SUCCESS(status)) {
        // The I/O manager unloads without the unload routine.
        UnloadEntry(driverObject);
    }
    return status;
}

} // namespace windows
