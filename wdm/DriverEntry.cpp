/*
 * Sets up the driver and each audio device with Port Class. DriverEntry registers AddDevice,
 * places the driver-wide DriverState in the driver extension and loads its values from the
 * registry. AddDevice has Port Class make its device and then builds the holder inside that
 * device's extension. Unload frees the DriverState.
 */
#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/DriverObject.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Pool.h"
#include "platform/kernel/Registry.h"
#include "platform/portcls/PortCls.h"
#include "wdm/AdapterDevice.h"
#include "wdm/DriverState.h"
#include "wdm/VexaWdmDriver.h"
#include "wdm/WdmObject.h"

#include <cstring>
#include <new>

namespace wdm {

namespace {

uint32_t ReadDword(kernel::Kernel& kernel, kernel::HANDLE key, const std::u16string& name, uint32_t fallback)
{
    // Room for the header and one DWORD. A failed query, or any value that is not a four-byte
    // REG_DWORD, yields the fallback.
    uint8_t reply[kernel::kKeyValuePartialHeader + sizeof(uint32_t)] = {};
    uint32_t length = 0;
    const kernel::NTSTATUS status = kernel::ZwQueryValueKey(kernel, key, name, kernel::KeyValuePartialInformation, reply, sizeof reply, &length);
    const auto* info = reinterpret_cast<const kernel::KEY_VALUE_PARTIAL_INFORMATION*>(reply);
    if (!kernel::NT_SUCCESS(status) || info->Type != kernel::REG_DWORD || info->DataLength != sizeof(uint32_t)) {
        return fallback;
    }
    uint32_t value = 0;
    std::memcpy(&value, info->Data, sizeof value);
    return value;
}

void Unload(kernel::DriverObject* driver)
{
    if (driver->DriverExtension != nullptr) {
        kernel::ExFreePoolWithTag(driver->GetKernel(), driver->DriverExtension, kWdmTag);
        driver->DriverExtension = nullptr;
    }
}

} // namespace

DriverState* DriverStateOf(kernel::DriverObject* driver)
{
    return driver != nullptr ? static_cast<DriverState*>(driver->DriverExtension) : nullptr;
}

kernel::NTSTATUS DriverEntry(kernel::DriverObject* driver, const std::u16string& registryPath)
{
    kernel::Kernel& kernel = driver->GetKernel();
    // Port Class is set up first; if that fails, nothing has been allocated yet and its status is
    // returned unchanged.
    const kernel::NTSTATUS status = portcls::PcInitializeAdapterDriver(driver, registryPath, AddDevice);
    if (!kernel::NT_SUCCESS(status)) {
        return status;
    }
    void* memory = kernel::ExAllocatePoolZero(kernel, kernel::PoolType::NonPaged, sizeof(DriverState), kWdmTag);
    if (memory == nullptr) {
        return kernel::STATUS_INSUFFICIENT_RESOURCES;
    }
    // The zeroed pool block becomes a DriverState in place, tagged kWdmTag, the same tag Unload
    // frees it with.
    auto* state = new (memory) DriverState;
    driver->DriverExtension = state;
    driver->DriverUnload = Unload;
    kernel::HANDLE key = 0;
    // A missing Parameters key leaves both settings at 0, as does a missing or malformed value.
    if (kernel::NT_SUCCESS(kernel::ZwOpenKey(kernel, &key, kernel::KEY_READ, 0, registryPath + u"\\Parameters"))) {
        state->mPreventAppSRChange = ReadDword(kernel, key, u"PreventAppSRChange", 0);
        state->mBreakOnEntry = ReadDword(kernel, key, u"BreakOnEntry", 0);
        kernel::ZwClose(kernel, key);
    }
    state->mDeviceCounter = 0;
    return status;
}

kernel::NTSTATUS AddDevice(kernel::DriverObject* driver, kernel::DeviceObject* physicalDevice)
{
    DriverState* state = DriverStateOf(driver);
    // The top of the child's stack before Port Class attaches: where the start asks for the bus driver's interface.
    kernel::DeviceObject* top = kernel::IoGetAttachedDeviceReference(physicalDevice);
    kernel::NTSTATUS status = portcls::PcAddAdapterDevice(driver, physicalDevice, StartDevice, kMaxSubdevices,
                                                          kHolderExtensionSize + sizeof(AdapterDevice));
    if (kernel::NT_SUCCESS(status)) {
        kernel::DeviceObject* portClsDevice = physicalDevice->AttachedDevice;
        // Port Class's device is taken to be the topmost one on the physical device's stack; if
        // that device is not this driver's, the add fails.
        while (portClsDevice != nullptr && portClsDevice->AttachedDevice != nullptr) {
            portClsDevice = portClsDevice->AttachedDevice;
        }
        if (portClsDevice == nullptr || portClsDevice->DriverObject != driver) {
            status = kernel::STATUS_UNSUCCESSFUL;
        } else {
            // The holder is built in place and numbered with the counter's value, so the first
            // device gets instance 0 and the next gets 1.
            new (AdapterDevice::Of(portClsDevice)) AdapterDevice(portClsDevice, physicalDevice, top, state->mDeviceCounter);
            ++state->mDeviceCounter;
        }
    }
    // The reference from IoGetAttachedDeviceReference is released whether or not the add
    // succeeded.
    kernel::ObDereferenceObject(top);
    return status;
}

} // namespace wdm
