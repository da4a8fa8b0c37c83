#pragma once
// For the user-mode calls: the transport of the calling thread's process, and
// the handle forms on either side of it.

#include "platform/kernel/Process.h"
#include "platform/win32/Transport.h"
#include "platform/win32/Types.h"

namespace win32 {

// A user-mode call outside every process is a fault of the program that made
// it (a test or the rig): it stops the program with the call's name.
Transport& CallerTransport(const char* call);
class UserProcess;
UserProcess& CallerProcess(const char* call);

inline kernel::HANDLE KernelHandle(HANDLE handle)
{
    return kernel::HANDLE(reinterpret_cast<uintptr_t>(handle));
}

inline HANDLE UserHandle(kernel::HANDLE handle)
{
    return reinterpret_cast<HANDLE>(uintptr_t(handle));
}

// Sets the last error from a failing status; returns FALSE.
BOOL Fail(kernel::NTSTATUS status);
BOOL FailWith(DWORD error);

} // namespace win32
