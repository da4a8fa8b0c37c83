#pragma once
// What a device object of this driver holds in its extension: the object
// that serves its requests (a functional device or the audio child device).

#include "platform/kernel/Status.h"

namespace kernel {
class Irp;
} // namespace kernel

namespace windows {

class DeviceDispatchTarget {
public:
    virtual kernel::NTSTATUS Dispatch(kernel::Irp* irp) = 0;

protected:
    ~DeviceDispatchTarget() = default;
};

} // namespace windows
