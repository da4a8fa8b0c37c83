#pragma once
// A request the kernel itself sends (Plug and Play, power) from a system
// thread: sent to the top of a stack, waited for on the virtual clock, freed
// when it completes.

#include "platform/kernel/Irp.h"

namespace kernel {

class DeviceObject;

// A request with one location per device of `top`'s stack; the caller fills
// the next location. Its status starts as STATUS_NOT_SUPPORTED, as Plug and
// Play requests do. nullptr without memory.
Irp* AllocateSystemRequest(DeviceObject* top, uint8_t majorFunction, uint8_t minorFunction);
IO_STATUS_BLOCK SendSystemRequest(DeviceObject* top, Irp* irp);

} // namespace kernel
