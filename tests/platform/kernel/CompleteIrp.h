#pragma once
// Completes a request with `status` and `information`, as a test driver's
// dispatch routine does, and answers the status.

#include "platform/kernel/Irp.h"

#include <cstdint>

namespace kerneltest {

inline kernel::NTSTATUS CompleteIrp(kernel::Irp* irp, kernel::NTSTATUS status, uintptr_t information = 0)
{
    irp->IoStatus.Status = status;
    irp->IoStatus.Information = information;
    kernel::IoCompleteRequest(irp, kernel::IO_NO_INCREMENT);
    return status;
}

} // namespace kerneltest
