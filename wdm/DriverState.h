#pragma once
// The WDM audio driver's driver-wide values, kept in its driver extension.

#include <cstdint>

namespace kernel {
class DriverObject;
} // namespace kernel

namespace wdm {

struct DriverState {
    uint32_t mPreventAppSRChange = 0;
    uint32_t mBreakOnEntry = 0;
    // Numbers the devices; incremented after each successful add-device.
    uint32_t mDeviceCounter = 0;
};

DriverState* DriverStateOf(kernel::DriverObject* driver);

} // namespace wdm
