#pragma once
// The calling thread's last error, and the translation of the kernel's status
// codes into it.

#include "platform/kernel/Status.h"
#include "platform/win32/Types.h"

namespace win32 {

DWORD GetLastError();
void SetLastError(DWORD error);

// The last-error code a failing kernel status becomes.
DWORD ErrorFromStatus(kernel::NTSTATUS status);

} // namespace win32
