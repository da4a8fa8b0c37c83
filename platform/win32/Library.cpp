#include "platform/win32/Library.h"

#include "platform/win32/Caller.h"
#include "platform/win32/LastError.h"

#include <dlfcn.h>

namespace win32 {

HMODULE LoadLibraryA(const char* path)
{
    if (path == nullptr) {
        FailWith(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // Local: two libraries exporting the same entry names stay apart.
    void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        FailWith(ERROR_FILE_NOT_FOUND);
    }
    return static_cast<HMODULE>(module);
}

FARPROC GetProcAddress(HMODULE module, const char* name)
{
    void* symbol = module == nullptr || name == nullptr ? nullptr : dlsym(module, name);
    if (symbol == nullptr) {
        FailWith(127);
        return nullptr;
    }
    return reinterpret_cast<FARPROC>(symbol);
}

BOOL FreeLibrary(HMODULE module)
{
    if (module == nullptr || dlclose(module) != 0) {
        return FailWith(ERROR_INVALID_HANDLE);
    }
    return TRUE;
}

} // namespace win32
