#pragma once
// The registry as user mode sees it: HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER and
// HKEY_CLASSES_ROOT over the machine's registry. A query answers the type and
// the size, or ERROR_MORE_DATA and the size needed, and never writes past the
// caller's buffer; strings come back as they were stored. A test can make an
// open or a query fail (RegistryFaults).

#include "platform/win32/Types.h"

#include <map>
#include <set>
#include <string>

namespace win32 {

using HKEY = struct HKEY__*;
using LSTATUS = int32_t;
using BYTE = uint8_t;

inline const HKEY HKEY_CLASSES_ROOT = reinterpret_cast<HKEY>(uintptr_t(0x80000000));
inline const HKEY HKEY_CURRENT_USER = reinterpret_cast<HKEY>(uintptr_t(0x80000001));
inline const HKEY HKEY_LOCAL_MACHINE = reinterpret_cast<HKEY>(uintptr_t(0x80000002));

inline constexpr DWORD REG_NONE = 0;
inline constexpr DWORD REG_SZ = 1;
inline constexpr DWORD REG_BINARY = 3;
inline constexpr DWORD REG_DWORD = 4;
inline constexpr DWORD KEY_QUERY_VALUE = 0x0001;
inline constexpr DWORD KEY_SET_VALUE = 0x0002;
inline constexpr DWORD KEY_READ = 0x00020019;
inline constexpr DWORD KEY_WRITE = 0x00020006;
inline constexpr DWORD KEY_ALL_ACCESS = 0x000F003F;
inline constexpr DWORD REG_OPTION_NON_VOLATILE = 0;
inline constexpr DWORD REG_CREATED_NEW_KEY = 1;
inline constexpr DWORD REG_OPENED_EXISTING_KEY = 2;

// Failures a test injects into a process's registry calls: by key path
// ("HKEY_LOCAL_MACHINE\SOFTWARE\...", any letter case) and by value name.
struct RegistryFaults {
    std::map<std::string, LSTATUS> mOpenFails;
    std::map<std::string, LSTATUS> mQueryFails;
};

LSTATUS RegOpenKeyExA(HKEY key, const char* subKey, DWORD options, DWORD access, HKEY* result);
LSTATUS RegCreateKeyExA(HKEY key, const char* subKey, DWORD reserved, char* keyClass, DWORD options, DWORD access,
                        SECURITY_ATTRIBUTES* attributes, HKEY* result, DWORD* disposition);
// `data` may be null to ask the type and size only.
LSTATUS RegQueryValueExA(HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size);
LSTATUS RegSetValueExA(HKEY key, const char* name, DWORD reserved, DWORD type, const BYTE* data, DWORD size);
LSTATUS RegCloseKey(HKEY key);

inline LSTATUS RegOpenKeyEx(HKEY key, const char* subKey, DWORD options, DWORD access, HKEY* result)
{
    return RegOpenKeyExA(key, subKey, options, access, result);
}
inline LSTATUS RegQueryValueEx(HKEY key, const char* name, DWORD* reserved, DWORD* type, BYTE* data, DWORD* size)
{
    return RegQueryValueExA(key, name, reserved, type, data, size);
}
inline LSTATUS RegSetValueEx(HKEY key, const char* name, DWORD reserved, DWORD type, const BYTE* data, DWORD size)
{
    return RegSetValueExA(key, name, reserved, type, data, size);
}

// Where the roots lie in the machine's registry.
std::u16string RegistryRootPath(HKEY root);

} // namespace win32
