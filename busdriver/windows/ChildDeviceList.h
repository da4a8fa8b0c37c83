#pragma once
// The functional device's child devices (the audio child device), as the
// bus relations report them and as their power states bound the device's.

#include "platform/kernel/PnpTypes.h"
#include "platform/kernel/Status.h"

#include <mutex>
#include <vector>

namespace kernel {
class DeviceObject;
class Irp;
} // namespace kernel

namespace windows {

class ChildDeviceList {
public:
    ChildDeviceList() = default;
    ChildDeviceList(const ChildDeviceList&) = delete;
    ChildDeviceList& operator=(const ChildDeviceList&) = delete;

    void Add(kernel::DeviceObject* child);
    void Remove(kernel::DeviceObject* child);
    void SetPowerState(kernel::DeviceObject* child, kernel::DEVICE_POWER_STATE state);
    std::vector<kernel::DeviceObject*> Devices() const;

    // Puts every child into the request's bus relations, after those that a
    // driver above already reported; each reported child is referenced.
    kernel::NTSTATUS FillBusRelations(kernel::Irp* irp) const;
    // The most powered state among the children; PowerDeviceMaximum without
    // children, so that it never decides.
    kernel::DEVICE_POWER_STATE LowestPowerState() const;

private:
    struct Child {
        kernel::DeviceObject* mDevice;
        kernel::DEVICE_POWER_STATE mPowerState;
    };

    mutable std::mutex mLock;
    std::vector<Child> mChildren;
};

} // namespace windows
