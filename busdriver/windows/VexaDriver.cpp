/*
 * Sets up the one driver instance and the functional devices it makes. The constructor hands the
 * registry path to the shared context and keeps the driver object. DriverEntry reads an optional
 * DWORD setting and resets the device count. AddDevice then creates one functional device per
 * unit, numbered by that count. Of reads the instance back from the driver object's
 * DriverExtension.
 */
#include "busdriver/windows/VexaDriver.h"

#include "busdriver/windows/VexaDevice.h"

#include "platform/kernel/DriverObject.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Registry.h"

#include <cstring>

namespace windows {

VexaDriver::VexaDriver(kernel::DriverObject* driverObject, const std::u16string& registryPath)
    : WinDriverContext(registryPath), mDriverObject(driverObject)
{
}

VexaDriver* VexaDriver::Of(kernel::DriverObject* driverObject)
{
    // Holds only for a driver object whose DriverExtension points at a VexaDriver.
    return static_cast<VexaDriver*>(driverObject->DriverExtension);
}

kernel::NTSTATUS VexaDriver::DriverEntry(const std::u16string& registryPath)
{
    // From entry on, ClassPoolTag answers "New " instead of the default kDriverTag.
    mClassPoolTag = kClassLibraryTag;
    kernel::Kernel& kernel = mDriverObject->GetKernel();
    kernel::HANDLE key = 0;
    // A missing Parameters key or value is not an error: mBreakOnEntry stays 0 and entry still
    // succeeds.
    if (kernel::NT_SUCCESS(kernel::ZwOpenKey(kernel, &key, kernel::KEY_READ, 0, registryPath + u"\\Parameters"))) {
        uint8_t reply[kernel::kKeyValuePartialHeader + sizeof(uint32_t)] = {};
        uint32_t length = 0;
        const kernel::NTSTATUS read = kernel::ZwQueryValueKey(kernel, key, u"BreakOnEntry", kernel::KeyValuePartialInformation,
                                                              reply, sizeof reply, &length);
        const auto* info = reinterpret_cast<const kernel::KEY_VALUE_PARTIAL_INFORMATION*>(reply);
        // A value of any other type or size is ignored, leaving mBreakOnEntry as it was.
        if (kernel::NT_SUCCESS(read) && info->Type == kernel::REG_DWORD && info->DataLength == sizeof(uint32_t)) {
            std::memcpy(&mBreakOnEntry, info->Data, sizeof mBreakOnEntry);
        }
        // The key is closed whether or not the query succeeded.
        kernel::ZwClose(kernel, key);
    }
    mDeviceCount = 0;
    return kernel::STATUS_SUCCESS;
}

kernel::NTSTATUS VexaDriver::AddDevice(kernel::DeviceObject* physicalDevice)
{
    VexaDevice* device = nullptr;
    // The count before the increment is the new device's number, so the first device gets 0.
    const kernel::NTSTATUS status = VexaDevice::Create(*this, physicalDevice, mDeviceCount, &device);
    if (!kernel::NT_SUCCESS(status)) {
        // A failed create leaves the count alone, so the next device reuses the number.
        return status;
    }
    // The driver's first unit starts the port table afresh.
    if (mDeviceCount == 0) {
        MidiPorts().ClearFirstEntry();
    }
    ++mDeviceCount;
    return status;
}

} // namespace windows
