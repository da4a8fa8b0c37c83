#pragma once
// Loading a library by path over the host's dynamic loader into the calling
// process, finding its exports by name, and letting the process's instance go.

#include "platform/win32/Types.h"

namespace win32 {

using HMODULE = struct HMODULE__*;
using FARPROC = void (*)();

// Null with ERROR_FILE_NOT_FOUND when the file cannot be loaded.
HMODULE LoadLibraryA(const char* path);
// Null with ERROR_PROC_NOT_FOUND (127) when the library lacks the export.
FARPROC GetProcAddress(HMODULE module, const char* name);
BOOL FreeLibrary(HMODULE module);

inline constexpr DWORD GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS = 0x00000004;
// Only by address: the module holding `address` with one more reference,
// which the caller gives back. ERROR_MOD_NOT_FOUND for an address in no
// library the process loaded.
BOOL GetModuleHandleExA(DWORD flags, const char* address, HMODULE* module);
// On a thread of CreateThread: gives back the reference once the thread has
// left the module's code, and ends the thread with the code.
[[noreturn]] void FreeLibraryAndExitThread(HMODULE module, DWORD exitCode);

} // namespace win32
