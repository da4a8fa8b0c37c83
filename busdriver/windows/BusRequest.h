#pragma once
// Sending request blocks to the 1394 bus driver: an internal device-control
// request with the block in its stack location, to the device below the
// functional device.

#include "platform/kernel/Irp.h"
#include "platform/kernel/Status.h"

namespace ieee1394 {
struct Irb;
}

namespace windows {

// Sends `irb` and waits for its end; below DISPATCH_LEVEL only.
// STATUS_INSUFFICIENT_RESOURCES when the request cannot be built.
kernel::NTSTATUS SendBusRequest(kernel::DeviceObject* lower, ieee1394::Irb& irb);

// A request that carries `irb` to `lower`, with `routine` run at its end
// whatever the status; nullptr when its memory is refused. The caller sends
// it with IoCallDriver; the routine frees it and returns
// STATUS_MORE_PROCESSING_REQUIRED.
kernel::Irp* BuildBusRequest(kernel::DeviceObject* lower, ieee1394::Irb& irb, kernel::IoCompletionRoutine routine,
                             void* context);

} // namespace windows
