#pragma once
// The machine's registry: keys with case-insensitive names, typed values, and
// a count of writes per value (so a test can prove a value was not rewritten).
// With a store folder the non-volatile part persists: every change writes the
// whole registry to a new file, then renames it over the old one, so a
// restart finds the last complete state and never a half-written one.

#include "platform/kernel/Process.h"
#include "platform/kernel/Status.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kernel {

class Kernel;

inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;
inline constexpr uint32_t REG_MULTI_SZ = 7;

inline constexpr uint32_t REG_OPTION_NON_VOLATILE = 0;
inline constexpr uint32_t REG_OPTION_VOLATILE = 1;
inline constexpr uint32_t REG_CREATED_NEW_KEY = 1;
inline constexpr uint32_t REG_OPENED_EXISTING_KEY = 2;

inline constexpr ACCESS_MASK KEY_QUERY_VALUE = 0x0001;
inline constexpr ACCESS_MASK KEY_SET_VALUE = 0x0002;
inline constexpr ACCESS_MASK KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr ACCESS_MASK KEY_READ = 0x00020019;
inline constexpr ACCESS_MASK KEY_WRITE = 0x00020006;
inline constexpr ACCESS_MASK KEY_ALL_ACCESS = 0x000F003F;

enum KEY_VALUE_INFORMATION_CLASS : uint32_t {
    KeyValuePartialInformation = 2,
};

// The reply of ZwQueryValueKey: 12 bytes of header, then the data.
struct KEY_VALUE_PARTIAL_INFORMATION {
    uint32_t TitleIndex;
    uint32_t Type;
    uint32_t DataLength;
    uint8_t Data[4];
};
inline constexpr uint32_t kKeyValuePartialHeader = 12;
static_assert(sizeof(KEY_VALUE_PARTIAL_INFORMATION) == 16);

class Registry {
public:
    Registry() = default;
    ~Registry();
    Registry(const Registry&) = delete;
    Registry& operator=(const Registry&) = delete;

    // Loads what `folder` holds (if anything) and persists every later change there.
    // False when the folder cannot be used or its file is unreadable.
    bool AttachStore(const std::filesystem::path& folder);
    static constexpr const char* kStoreFile = "registry.dat";

    // Keys by full path ("\Registry\Machine\System\..."); `root` 0 or an open key
    // that `path` is relative to.
    NTSTATUS CreateKey(HANDLE root, const std::u16string& path, ACCESS_MASK access, uint32_t options, HANDLE* key, uint32_t* disposition);
    NTSTATUS OpenKey(HANDLE root, const std::u16string& path, ACCESS_MASK access, HANDLE* key);
    NTSTATUS Close(HANDLE key);
    NTSTATUS DeleteKey(HANDLE key);

    NTSTATUS SetValue(HANDLE key, const std::u16string& name, uint32_t type, const void* data, uint32_t length);
    // STATUS_BUFFER_TOO_SMALL when not even the header fits; STATUS_BUFFER_OVERFLOW
    // with the header (type, data length) when the data does not.
    NTSTATUS QueryValue(HANDLE key, const std::u16string& name, KEY_VALUE_INFORMATION_CLASS kind, void* buffer, uint32_t length,
                        uint32_t* resultLength);
    NTSTATUS DeleteValue(HANDLE key, const std::u16string& name);

    // For tests and the rig: a value by full key path, and how often it was written.
    struct Value {
        std::u16string name;
        uint32_t type = REG_NONE;
        std::vector<uint8_t> data;
        uint64_t writes = 0;
    };
    std::optional<Value> Read(const std::u16string& keyPath, const std::u16string& name) const;
    uint64_t WriteCount(const std::u16string& keyPath, const std::u16string& name) const;
    size_t OpenHandles() const;

private:
    struct Key {
        std::u16string name;
        bool isVolatile = false;
        bool deleted = false;
        Key* parent = nullptr;
        std::map<std::u16string, std::unique_ptr<Key>> subkeys; // by folded name
        std::map<std::u16string, Value> values;                 // by folded name
    };
    struct Open {
        Key* key;
        ACCESS_MASK access;
    };

    Key* Walk(Key* from, const std::u16string& path, bool create, bool isVolatile, bool* created);
    Key* KeyOf(HANDLE handle, ACCESS_MASK needed, NTSTATUS* status);
    // The key a path is taken from: the open key `root`, or the top when 0.
    Key* RootOf(HANDLE root, NTSTATUS* status);
    const Key* FindPath(const std::u16string& path) const;
    void Persist();
    static void Save(const Key& key, bool includeVolatile, std::string& out);
    static bool Load(Key& key, const std::string& in, size_t& at);

    mutable std::mutex mLock;
    Key mRoot;
    std::map<HANDLE, Open> mHandles;
    std::vector<std::unique_ptr<Key>> mDeleted;
    HANDLE mNextHandle = 0x80000004;
    std::optional<std::filesystem::path> mFolder;
};

// The driver-facing calls (below DISPATCH_LEVEL; a verifier failure otherwise).
NTSTATUS ZwCreateKey(Kernel& kernel, HANDLE* key, ACCESS_MASK access, HANDLE root, const std::u16string& path, uint32_t options,
                     uint32_t* disposition);
NTSTATUS ZwOpenKey(Kernel& kernel, HANDLE* key, ACCESS_MASK access, HANDLE root, const std::u16string& path);
NTSTATUS ZwClose(Kernel& kernel, HANDLE key);
NTSTATUS ZwDeleteKey(Kernel& kernel, HANDLE key);
NTSTATUS ZwSetValueKey(Kernel& kernel, HANDLE key, const std::u16string& name, uint32_t titleIndex, uint32_t type, const void* data,
                       uint32_t length);
NTSTATUS ZwQueryValueKey(Kernel& kernel, HANDLE key, const std::u16string& name, KEY_VALUE_INFORMATION_CLASS kind, void* buffer,
                         uint32_t length, uint32_t* resultLength);
NTSTATUS ZwDeleteValueKey(Kernel& kernel, HANDLE key, const std::u16string& name);

} // namespace kernel
