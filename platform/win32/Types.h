/*
 * BOOL, DWORD and WCHAR are fixed-width integers, and HANDLE and HWND are opaque pointers, so the
 * declarations keep the platform's sizes. BOOL is a 32-bit integer with FALSE 0 and TRUE 1, and
 * WCHAR is one 16-bit unit.
 */
#pragma once
// The user-mode types, constants and error codes of this platform that the
// programs use, with the platform's names and values.

#include "platform/kernel/Guid.h"

#include <cstdint>

namespace win32 {

using BOOL = int32_t;
using DWORD = uint32_t;
using WCHAR = char16_t;
using HANDLE = void*;
using GUID = kernel::GUID;
using HWND = struct HWND__*;
// Only ever null here: security descriptors and overlapped I/O are not modelled.
struct SECURITY_ATTRIBUTES;
struct OVERLAPPED;

inline constexpr BOOL FALSE = 0;
inline constexpr BOOL TRUE = 1;

// This is -1, the same value as the current-process pseudo handle, so a failed SetupDiGetClassDevs
// result equals GetCurrentProcess().
inline const HANDLE INVALID_HANDLE_VALUE = reinterpret_cast<HANDLE>(intptr_t(-1));

// CreateFile
inline constexpr DWORD GENERIC_READ = 0x80000000;
inline constexpr DWORD GENERIC_WRITE = 0x40000000;
inline constexpr DWORD FILE_SHARE_READ = 0x00000001;
inline constexpr DWORD FILE_SHARE_WRITE = 0x00000002;
inline constexpr DWORD OPEN_EXISTING = 3;
inline constexpr DWORD FILE_ATTRIBUTE_NORMAL = 0x00000080;
// It shares the value 0x40000000 with GENERIC_WRITE; the two go in different CreateFile arguments.
inline constexpr DWORD FILE_FLAG_OVERLAPPED = 0x40000000;

// Waits
inline constexpr DWORD INFINITE = 0xFFFFFFFF;
inline constexpr DWORD WAIT_OBJECT_0 = 0x00000000;
inline constexpr DWORD WAIT_TIMEOUT = 0x00000102;
// It equals INFINITE, 0xFFFFFFFF; one is a wait's result, the other its argument.
inline constexpr DWORD WAIT_FAILED = 0xFFFFFFFF;

// Device-interface enumeration
inline constexpr DWORD DIGCF_PRESENT = 0x00000002;
inline constexpr DWORD DIGCF_DEVICEINTERFACE = 0x00000010;
inline constexpr DWORD SPINT_ACTIVE = 0x00000001;

// Last-error codes.
inline constexpr DWORD ERROR_SUCCESS = 0;
inline constexpr DWORD ERROR_INVALID_FUNCTION = 1;
inline constexpr DWORD ERROR_FILE_NOT_FOUND = 2;
inline constexpr DWORD ERROR_ACCESS_DENIED = 5;
inline constexpr DWORD ERROR_INVALID_HANDLE = 6;
inline constexpr DWORD ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr DWORD ERROR_NOT_READY = 21;
inline constexpr DWORD ERROR_GEN_FAILURE = 31;
inline constexpr DWORD ERROR_NOT_SUPPORTED = 50;
inline constexpr DWORD ERROR_INVALID_PARAMETER = 87;
inline constexpr DWORD ERROR_INSUFFICIENT_BUFFER = 122;
inline constexpr DWORD ERROR_INVALID_NAME = 123;
inline constexpr DWORD ERROR_MOD_NOT_FOUND = 126;
inline constexpr DWORD ERROR_BUSY = 170;
inline constexpr DWORD ERROR_MORE_DATA = 234;
// This is 259, the same number GetExitCodeThread reports for a thread that is still running.
inline constexpr DWORD ERROR_NO_MORE_ITEMS = 259;
inline constexpr DWORD ERROR_OPERATION_ABORTED = 995;
inline constexpr DWORD ERROR_NOACCESS = 998;
inline constexpr DWORD ERROR_INVALID_FLAGS = 1004;
inline constexpr DWORD ERROR_NO_SYSTEM_RESOURCES = 1450;
inline constexpr DWORD ERROR_DEVICE_REMOVED = 1617;
inline constexpr DWORD ERROR_INVALID_USER_BUFFER = 1784;
// Unlike the other codes, this one has its high bits set, and it still fits a DWORD.
inline constexpr DWORD ERROR_NO_SUCH_DEVICE_INTERFACE = 0xE0000216;

} // namespace win32
