/*
 * Emulates the token-privilege handshake a program performs before ending the session.
 * GetCurrentProcess and OpenProcessToken hand out fixed pseudo handles, and the later calls accept
 * these only by identity. LookupPrivilegeValue yields a fixed LUID for the shutdown privilege
 * alone, and AdjustTokenPrivileges records that privilege against the caller's process id in the
 * desktop records. ExitWindowsEx consults that record and, when allowed, appends its request to
 * the same records.
 */
#include "platform/ui/SystemShutdown.h"

#include "platform/ui/Desktop.h"
#include "platform/win32/LastError.h"

#include <algorithm>
#include <cstring>

namespace ui {

namespace {

constexpr DWORD kShutdownLuid = 19;
const HANDLE kProcessPseudoHandle = reinterpret_cast<HANDLE>(intptr_t(-1));
const HANDLE kTokenPseudoHandle = reinterpret_cast<HANDLE>(intptr_t(-4));

bool HoldsShutdownPrivilege(const ProgramProcess& process, const DesktopRecords& records)
{
    // Matches both the privilege name and the caller's id, so one process enabling the privilege
    // grants nothing to another.
    return std::any_of(records.privilegesEnabled.begin(), records.privilegesEnabled.end(),
                       [&](const PrivilegeEnabled& p) { return p.name == SE_SHUTDOWN_NAME && p.process == process.Id(); });
}

} // namespace

HANDLE GetCurrentProcess() { return kProcessPseudoHandle; }

BOOL OpenProcessToken(HANDLE process, DWORD, HANDLE* token)
{
    if (process != kProcessPseudoHandle || token == nullptr) {
        win32::SetLastError(win32::ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    *token = kTokenPseudoHandle;
    return TRUE;
}

BOOL LookupPrivilegeValue(const char*, const char* name, LUID* luid)
{
    if (name == nullptr || luid == nullptr || std::strcmp(name, SE_SHUTDOWN_NAME) != 0) {
        win32::SetLastError(ERROR_NO_SUCH_PRIVILEGE);
        return FALSE;
    }
    *luid = LUID{kShutdownLuid, 0};
    return TRUE;
}

BOOL AdjustTokenPrivileges(HANDLE token, BOOL, TOKEN_PRIVILEGES* state, DWORD, TOKEN_PRIVILEGES*, DWORD*)
{
    if (token != kTokenPseudoHandle || state == nullptr) {
        win32::SetLastError(win32::ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    ProgramProcess& process = CallerProcess("AdjustTokenPrivileges");
    DesktopRecords& records = process.GetDesktop().Records();
    // Only a request for exactly one privilege, whose LowPart matches the looked-up LUID and which
    // carries SE_PRIVILEGE_ENABLED, counts; any other request still succeeds but records nothing.
    const bool wanted = state->PrivilegeCount == 1 && state->Privileges[0].Luid.LowPart == kShutdownLuid &&
                        (state->Privileges[0].Attributes & SE_PRIVILEGE_ENABLED) != 0;
    if (wanted && records.shutdownPrivilegeRefused) {
        win32::SetLastError(ERROR_NOT_ALL_ASSIGNED);
        return TRUE;
    }
    // Skipped when the privilege is already held, so enabling it repeatedly adds no duplicate
    // entries.
    if (wanted && !HoldsShutdownPrivilege(process, records)) {
        records.privilegesEnabled.push_back(PrivilegeEnabled{SE_SHUTDOWN_NAME, process.Id()});
    }
    win32::SetLastError(win32::ERROR_SUCCESS);
    return TRUE;
}

BOOL ExitWindowsEx(UINT flags, DWORD reason)
{
    ProgramProcess& process = CallerProcess("ExitWindowsEx");
    DesktopRecords& records = process.GetDesktop().Records();
    // EWX_LOGOFF is zero, so a logoff, or EWX_FORCE alone, needs no privilege; a denied request is
    // not recorded.
    if ((flags & (EWX_SHUTDOWN | EWX_REBOOT | EWX_POWEROFF)) != 0 && !HoldsShutdownPrivilege(process, records)) {
        win32::SetLastError(win32::ERROR_ACCESS_DENIED);
        return FALSE;
    }
    records.sessionEnds.push_back(SessionEndRequest{flags, reason, process.Id()});
    return TRUE;
}

} // namespace ui
