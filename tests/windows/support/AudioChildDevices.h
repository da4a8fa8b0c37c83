#pragma once
// Audio child devices for the MIDI port naming tests: physical devices that
// the Plug and Play manager knows (so they can carry device interfaces),
// each with the interfaces a test gives it.

#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/DriverObject.h"
#include "platform/kernel/Guid.h"
#include "platform/kernel/Kernel.h"

#include <string>
#include <vector>

namespace wintest {

class AudioChildDevices {
public:
    explicit AudioChildDevices(kernel::Kernel& kernel);
    ~AudioChildDevices();
    AudioChildDevices(const AudioChildDevices&) = delete;
    AudioChildDevices& operator=(const AudioChildDevices&) = delete;

    // A new child device, started by the Plug and Play manager.
    kernel::DeviceObject* Add();
    // An enabled interface of `category` on `child`; returns its link.
    std::u16string AddInterface(kernel::DeviceObject* child, const kernel::GUID& category, const std::u16string& reference);

private:
    kernel::Kernel& mKernel;
    kernel::DriverObject* mDriver = nullptr;
    std::vector<kernel::DeviceObject*> mChildren;
};

} // namespace wintest
