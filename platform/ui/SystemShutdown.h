#pragma once
// Ending the session: a privilege enabled in the process's token (granted,
// or refused as a test sets), and restart and shut-down requests, recorded
// with their kind and never carried out.

#include "platform/ui/Types.h"

namespace ui {

inline constexpr DWORD TOKEN_QUERY = 0x0008;
inline constexpr DWORD TOKEN_ADJUST_PRIVILEGES = 0x0020;
inline constexpr DWORD SE_PRIVILEGE_ENABLED = 0x00000002;
inline constexpr const char* SE_SHUTDOWN_NAME = "SeShutdownPrivilege";
inline constexpr DWORD ERROR_NOT_ALL_ASSIGNED = 1300;
inline constexpr DWORD ERROR_NO_SUCH_PRIVILEGE = 1313;

inline constexpr UINT EWX_LOGOFF = 0x00;
inline constexpr UINT EWX_SHUTDOWN = 0x01;
inline constexpr UINT EWX_REBOOT = 0x02;
inline constexpr UINT EWX_FORCE = 0x04;
inline constexpr UINT EWX_POWEROFF = 0x08;
inline constexpr UINT EWX_FORCEIFHUNG = 0x10;

struct LUID {
    DWORD LowPart = 0;
    int32_t HighPart = 0;
};
struct LUID_AND_ATTRIBUTES {
    LUID Luid;
    DWORD Attributes = 0;
};
struct TOKEN_PRIVILEGES {
    DWORD PrivilegeCount = 0;
    LUID_AND_ATTRIBUTES Privileges[1];
};

// The calling process's pseudo handle.
HANDLE GetCurrentProcess();
// The token is a pseudo handle of the process: closing it is not needed.
BOOL OpenProcessToken(HANDLE process, DWORD access, HANDLE* token);
// Only the shutdown privilege is known.
BOOL LookupPrivilegeValue(const char* system, const char* name, LUID* luid);
// Succeeds; the last error is ERROR_NOT_ALL_ASSIGNED when the privilege is
// refused, else ERROR_SUCCESS (as the system answers).
BOOL AdjustTokenPrivileges(HANDLE token, BOOL disableAll, TOKEN_PRIVILEGES* state, DWORD length,
                           TOKEN_PRIVILEGES* previous, DWORD* returnLength);
// Recorded; fails with access denied unless the process enabled the
// shutdown privilege.
BOOL ExitWindowsEx(UINT flags, DWORD reason);

} // namespace ui
