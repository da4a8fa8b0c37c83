/*
 * Finds the calling thread's user process and transport for each user-mode call, and stops the
 * program with the call's name when the thread is in no process. Fail and FailWith set the last
 * error and return FALSE.
 */
#include "platform/win32/Caller.h"

#include "platform/win32/LastError.h"
#include "platform/win32/UserProcess.h"

#include <cstdio>
#include <cstdlib>

namespace win32 {

UserProcess& CallerProcess(const char* call)
{
    UserProcess* process = CurrentUserProcess();
    if (process == nullptr) {
        std::fprintf(stderr, "win32: %s called on a thread outside every user process (enter one with UserProcess::Run)\n", call);
        std::abort();
    }
    return *process;
}

Transport& CallerTransport(const char* call)
{
    return CallerProcess(call).GetTransport();
}

BOOL Fail(kernel::NTSTATUS status)
{
    SetLastError(ErrorFromStatus(status));
    return FALSE;
}

BOOL FailWith(DWORD error)
{
    SetLastError(error);
    return FALSE;
}

} // namespace win32
