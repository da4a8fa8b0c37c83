#pragma once
// Events, waits and sleeps of user mode. Time-outs run on the machine's
// virtual clock: a wait consumes virtual time, never wall time, and a driver
// that sets the event from a completion ends it.

#include "platform/win32/Types.h"

namespace win32 {

// Unnamed events only (a name fails with ERROR_NOT_SUPPORTED). A manual-reset
// event stays signalled until reset; an auto-reset one releases one wait.
HANDLE CreateEventW(SECURITY_ATTRIBUTES* eventAttributes, BOOL manualReset, BOOL initialState, const WCHAR* name);
HANDLE CreateEventA(SECURITY_ATTRIBUTES* eventAttributes, BOOL manualReset, BOOL initialState, const char* name);
inline HANDLE CreateEvent(SECURITY_ATTRIBUTES* eventAttributes, BOOL manualReset, BOOL initialState, const WCHAR* name)
{
    return CreateEventW(eventAttributes, manualReset, initialState, name);
}
inline HANDLE CreateEvent(SECURITY_ATTRIBUTES* eventAttributes, BOOL manualReset, BOOL initialState, const char* name)
{
    return CreateEventA(eventAttributes, manualReset, initialState, name);
}
// CreateEvent(nullptr, ...) picks neither width, so this one takes it.
inline HANDLE CreateEvent(SECURITY_ATTRIBUTES* eventAttributes, BOOL manualReset, BOOL initialState, decltype(nullptr))
{
    return CreateEventW(eventAttributes, manualReset, initialState, static_cast<const WCHAR*>(nullptr));
}

BOOL SetEvent(HANDLE event);
BOOL ResetEvent(HANDLE event);

// WAIT_OBJECT_0, WAIT_TIMEOUT after `milliseconds` of virtual time (INFINITE
// waits for ever), or WAIT_FAILED with the last error (a handle that is not an
// event of this process).
DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds);

// Virtual time, as every wait.
void Sleep(DWORD milliseconds);

} // namespace win32
