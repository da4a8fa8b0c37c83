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

} // namespace win32
