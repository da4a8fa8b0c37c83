/*
 * Implements the narrow registry calls over the transport's kernel key calls. A user-mode key
 * handle is a kernel handle with bit 40 set, which tells opened keys apart from the predefined
 * roots and from stray values. Open joins a root's machine path, or an opened key, with the
 * subkey, after checking the process's injected open failures. Queries and sets convert REG_SZ
 * between the caller's 8-bit characters and the stored 16-bit ones, and map failed statuses to
 * Win32 errors.
 */
#include "platform/win32/Registry.h"

#include "platform/kernel/Status.h"
#include "platform/win32/Caller.h"
#include "platform/win32/LastError.h"
#include "platform/win32/UserProcess.h"

#include <cctype>
#include <cstring>
#include <vector>

namespace win32 {

namespace {

// A handle that lacks this bit and is not a root is refused with ERROR_INVALID_HANDLE.
constexpr uintptr_t kKeyMark = uintptr_t(1) << 40;

// Widens each byte on its own, so byte 0xE9 becomes U+00E9; a null text gives an empty string.
std::u16string Wide(const char* text)
{
    std::u16string wide;
    for (const char* c = text == nullptr ? "" : text; *c != '\0'; ++c) {
        wide += char16_t(static_cast<unsigned char>(*c));
    }
    return wide;
}

// Folds letters byte by byte, so fault keys and value names match in any letter case.
std::string Lower(std::string text)
{
    for (char& c : text) {
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return text;
}

bool IsRoot(HKEY key)
{
    return key == HKEY_CLASSES_ROOT || key == HKEY_CURRENT_USER || key == HKEY_LOCAL_MACHINE;
}

const char* RootName(HKEY key)
{
    return key == HKEY_CLASSES_ROOT ? "HKEY_CLASSES_ROOT" : key == HKEY_CURRENT_USER ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
}

kernel::HANDLE KernelKey(HKEY key)
{
    return kernel::HANDLE(reinterpret_cast<uintptr_t>(key) & ~kKeyMark);
}

HKEY UserKey(kernel::HANDLE key)
{
    return reinterpret_cast<HKEY>(uintptr_t(key) | kKeyMark);
}

LSTATUS Open(const char* call, HKEY key, const char* subKey, bool create, HKEY* result, DWORD* disposition)
{
    UserProcess* process = CurrentUserProcess();
    Transport& transport = CallerTransport(call);
    if (result == nullptr) {
        return LSTATUS(ERROR_INVALID_PARAMETER);
    }
    *result = nullptr;
    if (IsRoot(key)) {
        // Faults are keyed by the root's name, not its machine path, and the lookup uses the
        // lowered path. An entry stored as "hkey_local_machine\software\x" matches an open of
        // "HKEY_LOCAL_MACHINE\SOFTWARE\X", but an entry stored with capitals never matches.
        const std::string path = Lower(std::string(RootName(key)) + "\\" + (subKey == nullptr ? "" : subKey));
        const auto& fails = process->RegistryFaultsOf().mOpenFails;
        if (auto found = fails.find(path); found != fails.end()) {
            return found->second;
        }
    } else if ((reinterpret_cast<uintptr_t>(key) & kKeyMark) == 0) {
        return LSTATUS(ERROR_INVALID_HANDLE);
    }
    // From a root the kernel path is absolute, for example "\Registry\Machine" plus "\SOFTWARE".
    // Relative to an opened key it holds only the subkey, with no leading separator.
    const kernel::HANDLE root = IsRoot(key) ? 0 : KernelKey(key);
    std::u16string path = IsRoot(key) ? RegistryRootPath(key) : u"";
    const std::u16string sub = Wide(subKey);
    if (!sub.empty()) {
        path += path.empty() ? sub : u"\\" + sub;
    }
    kernel::HANDLE opened = 0;
    bool created = false;
    const kernel::NTSTATUS status = transport.OpenKey(root, path, create, &opened, &created);
    if (!kernel::NT_SUCCESS(status)) {
        return LSTATUS(ErrorFromStatus(status));
    }
    *result = UserKey(opened);
    if (disposition != nullptr) {
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    return LSTATUS(ERROR_SUCCESS);
}

// REG_SZ is kept as the kernel keeps it, in 16-bit characters; the narrow
// calls see it narrowed, character for character, terminator as stored.
std::vector<uint8_t> Narrowed(const std::vector<uint8_t>& data)
{
    std::vector<uint8_t> narrow;
    // Byte pairs are read little-endian, an odd last byte is dropped, and characters above 0xFF
    // become '?'. Stored bytes 41 00 00 00 come back as 41 00.
    for (size_t i = 0; i + 1 < data.size(); i += 2) {
        const char16_t c = char16_t(data[i] | (data[i + 1] << 8));
        narrow.push_back(c < 0x100 ? uint8_t(c) : uint8_t('?'));
    }
    return narrow;
}

} // namespace

std::u16string RegistryRootPath(HKEY root)
{
    if (root == HKEY_CLASSES_ROOT) {
        return u"\\Registry\\Machine\\SOFTWARE\\Classes";
    }
    if (root == HKEY_CURRENT_USER) {
        return u"\\Registry\\User\\Current";
    }
    return u"\\Registry\\Machine";
}

LSTATUS RegOpenKeyExA(HKEY key, const char* subKey, DWORD, DWORD, HKEY* result)
{
    return Open("RegOpenKeyExA", key, subKey, false, result, nullptr);
}

LSTATUS RegCreateKeyExA(HKEY key, const char* subKey, DWORD, char*, DWORD, DWORD, SECURITY_ATTRIBUTES*, HKEY* result,
                        DWORD* disposition)
{
    return Open("RegCreateKeyExA", key, subKey, true, result, disposition);
}

LSTATUS RegQueryValueExA(HKEY key, const char* name, DWORD*, DWORD* type, BYTE* data, DWORD* size)
{
    UserProcess* process = CurrentUserProcess();
    Transport& transport = CallerTransport("RegQueryValueExA");
    if (data != nullptr && size == nullptr) {
        return LSTATUS(ERROR_INVALID_PARAMETER);
    }
    const auto& fails = process->RegistryFaultsOf().mQueryFails;
    // Query faults are keyed by the lowered value name alone, so they hit that name under any key,
    // and they are checked even before the handle.
    if (auto found = fails.find(Lower(name == nullptr ? "" : name)); found != fails.end()) {
        return found->second;
    }
    if (IsRoot(key) || (reinterpret_cast<uintptr_t>(key) & kKeyMark) == 0) {
        return LSTATUS(ERROR_INVALID_HANDLE);
    }
    uint32_t storedType = REG_NONE;
    std::vector<uint8_t> stored;
    const kernel::NTSTATUS status = transport.QueryValue(KernelKey(key), Wide(name), &storedType, &stored);
    if (!kernel::NT_SUCCESS(status)) {
        return LSTATUS(ErrorFromStatus(status));
    }
    const std::vector<uint8_t> value = storedType == REG_SZ ? Narrowed(stored) : stored;
    if (type != nullptr) {
        *type = storedType;
    }
    if (size == nullptr) {
        return LSTATUS(ERROR_SUCCESS);
    }
    // The caller's room is read before *size is overwritten with the size of the narrowed value.
    const DWORD room = *size;
    *size = DWORD(value.size());
    if (data == nullptr) {
        return LSTATUS(ERROR_SUCCESS);
    }
    // When the buffer is too small, *size already holds the size needed and nothing is copied.
    if (room < value.size()) {
        return LSTATUS(ERROR_MORE_DATA);
    }
    std::memcpy(data, value.data(), value.size());
    return LSTATUS(ERROR_SUCCESS);
}

LSTATUS RegSetValueExA(HKEY key, const char* name, DWORD, DWORD type, const BYTE* data, DWORD size)
{
    Transport& transport = CallerTransport("RegSetValueExA");
    if (IsRoot(key) || (reinterpret_cast<uintptr_t>(key) & kKeyMark) == 0) {
        return LSTATUS(ERROR_INVALID_HANDLE);
    }
    if (data == nullptr && size != 0) {
        return LSTATUS(ERROR_INVALID_PARAMETER);
    }
    std::vector<uint8_t> stored(data, data + size);
    // REG_SZ is widened byte by byte, doubling its size: the 3 bytes "ab\0" are stored as 61 00 62
    // 00 00 00. A terminator is kept only if the caller passed one.
    if (type == REG_SZ) {
        stored.clear();
        for (DWORD i = 0; i < size; ++i) {
            stored.push_back(data[i]);
            stored.push_back(0);
        }
    }
    const kernel::NTSTATUS status =
        transport.SetValue(KernelKey(key), Wide(name), type, stored.data(), uint32_t(stored.size()));
    return kernel::NT_SUCCESS(status) ? LSTATUS(ERROR_SUCCESS) : LSTATUS(ErrorFromStatus(status));
}

LSTATUS RegCloseKey(HKEY key)
{
    Transport& transport = CallerTransport("RegCloseKey");
    // Roots are never opened at the kernel, so closing one succeeds without a kernel call.
    if (IsRoot(key)) {
        return LSTATUS(ERROR_SUCCESS);
    }
    if ((reinterpret_cast<uintptr_t>(key) & kKeyMark) == 0) {
        return LSTATUS(ERROR_INVALID_HANDLE);
    }
    const kernel::NTSTATUS status = transport.CloseKey(KernelKey(key));
    return kernel::NT_SUCCESS(status) ? LSTATUS(ERROR_SUCCESS) : LSTATUS(ErrorFromStatus(status));
}

} // namespace win32
