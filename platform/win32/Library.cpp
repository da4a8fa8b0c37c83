/*
 * Loads libraries through the calling process's module list, so that process can later free or
 * reference them; GetProcAddress hands the module straight to the host's dlsym. Failures return
 * null or FailWith's result.
 */
#include "platform/win32/Library.h"

#include "platform/win32/Caller.h"
#include "platform/win32/LastError.h"
#include "platform/win32/UserProcess.h"

#include <dlfcn.h>

namespace win32 {

HMODULE LoadLibraryA(const char* path)
{
    if (path == nullptr) {
        FailWith(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The module list of the process making the call owns the load, and FreeLibrary later asks
    // that same list to let it go.
    void* module = CallerProcess("LoadLibraryA").Modules().Load(path);
    if (module == nullptr) {
        FailWith(ERROR_FILE_NOT_FOUND);
    }
    return static_cast<HMODULE>(module);
}

FARPROC GetProcAddress(HMODULE module, const char* name)
{
    // A null module or name skips dlsym and fails in the same way as a missing export.
    void* symbol = module == nullptr || name == nullptr ? nullptr : dlsym(module, name);
    if (symbol == nullptr) {
        FailWith(127);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module)
{
    UserProcess* process = CurrentUserProcess();
    // Fails when there is no current process, or when its module list refuses to free this handle.
    if (module == nullptr || process == nullptr || !process->Modules().Free(module)) {
        return FailWith(ERROR_INVALID_HANDLE);
    }
    return TRUE;
}

BOOL GetModuleHandleExA(DWORD flags, const char* address, HMODULE* module)
{
    // Only the exact flag is accepted: the flag combined with any other bit is rejected.
    if (module == nullptr || flags != GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS) {
        return FailWith(ERROR_INVALID_PARAMETER);
    }
    *module = static_cast<HMODULE>(CallerProcess("GetModuleHandleExA").Modules().Reference(address));
    if (*module == nullptr) {
        return FailWith(ERROR_MOD_NOT_FOUND);
    }
    return TRUE;
}

void FreeLibraryAndExitThread(HMODULE module, DWORD exitCode)
{
    // Thrown rather than returned, so the stack unwinds out of the module's own frames carrying
    // both the module and the exit code.
    throw ExitWithModule{module, exitCode};
}

} // namespace win32
