#pragma once
// Opening a device by its interface path, sending it device-control requests
// and closing handles. Requests are synchronous and buffered: the driver sees
// a system buffer of its own, on the caller's thread and in the caller's
// process, and requests on one handle run one after the other.

#include "platform/win32/Types.h"

namespace win32 {

// Opens an existing device (OPEN_EXISTING; no template, no overlapped I/O);
// the driver sees create. INVALID_HANDLE_VALUE and the last error on failure.
HANDLE CreateFileW(const WCHAR* fileName, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES* securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);
HANDLE CreateFileA(const char* fileName, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES* securityAttributes,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile);

inline HANDLE CreateFile(const WCHAR* fileName, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES* securityAttributes,
                         DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile)
{
    return CreateFileW(fileName, desiredAccess, shareMode, securityAttributes, creationDisposition, flagsAndAttributes, templateFile);
}
inline HANDLE CreateFile(const char* fileName, DWORD desiredAccess, DWORD shareMode, SECURITY_ATTRIBUTES* securityAttributes,
                         DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile)
{
    return CreateFileA(fileName, desiredAccess, shareMode, securityAttributes, creationDisposition, flagsAndAttributes, templateFile);
}

// One buffer may serve as input and output. TRUE on success; on failure FALSE
// with the last error (ERROR_MORE_DATA still returns the bytes that fit).
// `bytesReturned` may be null; `overlapped` must be.
BOOL DeviceIoControl(HANDLE device, DWORD ioControlCode, void* inBuffer, DWORD inBufferSize, void* outBuffer, DWORD outBufferSize,
                     DWORD* bytesReturned, OVERLAPPED* overlapped);

// Closes a device (the driver sees cleanup and close) or an event.
BOOL CloseHandle(HANDLE object);

} // namespace win32
