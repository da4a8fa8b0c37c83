#pragma once
// The bus driver as a whole: the one driver instance, made when the driver
// loads, with what every unit's functional device shares (the unit table,
// the MIDI port table, the registry path) and the count of functional
// devices made so far, which numbers the next one.

#include "busdriver/windows/WinDriverContext.h"

#include "busdriver/windows/DriverPoolTag.h"
#include "platform/kernel/Pool.h"
#include "platform/kernel/Status.h"

#include <cstdint>
#include <string>

namespace kernel {
class DeviceObject;
class DriverObject;
} // namespace kernel

namespace windows {

class VexaDriver : public WinDriverContext {
public:
    // The driver instance's own memory.
    static constexpr kernel::PoolTag kDriverTag = kDriverPoolTag;
    // What the class library allocates (the functional devices).
    static constexpr kernel::PoolTag kClassLibraryTag = kernel::PoolTagOf("New ");

    VexaDriver(kernel::DriverObject* driverObject, const std::u16string& registryPath);

    // The driver instance of a driver object this driver's entry set up.
    static VexaDriver* Of(kernel::DriverObject* driverObject);

    // Reads "BreakOnEntry" under "Parameters" and starts the device count.
    kernel::NTSTATUS DriverEntry(const std::u16string& registryPath);
    // A functional device on the unit's device object, numbered by the count.
    kernel::NTSTATUS AddDevice(kernel::DeviceObject* physicalDevice);

    kernel::DriverObject* Object() const { return mDriverObject; }
    uint32_t BreakOnEntry() const { return mBreakOnEntry; }
    uint32_t DeviceCount() const { return mDeviceCount; }
    kernel::PoolTag ClassPoolTag() const { return mClassPoolTag; }

private:
    kernel::DriverObject* const mDriverObject;
    uint32_t mBreakOnEntry = 0;
    uint32_t mDeviceCount = 0;
    kernel::PoolTag mClassPoolTag = kDriverTag;
};

} // namespace windows
