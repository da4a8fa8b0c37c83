/*
 * Keeps the registry as a tree of Key nodes under mRoot, looked up by case-folded name, with open
 * keys in mHandles. Every public call takes mLock, then resolves a handle with KeyOf or a path
 * with Walk. After a change it calls Persist; SetValue and DeleteValue skip that for a volatile
 * key. Persist writes the eight-byte magic and then the tree as Save serialises it into a ".new"
 * file, and renames that file over the store file. AttachStore reads the store file back with
 * Load. Deleted keys move to mDeleted, so handles to them keep a live pointer.
 */
#include "platform/kernel/Registry.h"

#include "platform/kernel/FoldCase.h"
#include "platform/kernel/Irql.h"
#include "platform/kernel/Kernel.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kernel {

namespace {

// The access bit DeleteKey demands of the handle it is given.
constexpr ACCESS_MASK kDelete = 0x00010000;
// The first eight bytes of every store file; AttachStore rejects a file that does not start with
// them.
constexpr char kMagic[8] = {'V', 'X', 'R', 'E', 'G', '0', '1', '\n'};

// Splits on backslashes and drops empty parts: "\A\\B\" gives {"A", "B"}. An empty or
// all-backslash path gives no parts, and Walk then returns its starting key.
std::vector<std::u16string> Components(const std::u16string& path)
{
    std::vector<std::u16string> parts;
    std::u16string part;
    for (char16_t c : path) {
        if (c == u'\\') {
            if (!part.empty()) {
                parts.push_back(part);
            }
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty()) {
        parts.push_back(part);
    }
    return parts;
}

// Writes the value's bytes in host byte order, so GetU32 reads back the same number only on a
// machine with the same byte order.
void PutU32(std::string& out, uint32_t value)
{
    char bytes[4];
    std::memcpy(bytes, &value, 4);
    out.append(bytes, 4);
}

// The length prefix counts UTF-16 units, not bytes: "ab" is written as 2 followed by 4 bytes of
// text.
void PutText(std::string& out, const std::u16string& text)
{
    PutU32(out, uint32_t(text.size()));
    out.append(reinterpret_cast<const char*>(text.data()), text.size() * sizeof(char16_t));
}

bool GetU32(const std::string& in, size_t& at, uint32_t& value)
{
    // Comparing the bytes left, rather than computing at + 4, cannot overflow. Every advance of
    // `at` in this file is checked first, so `at` never passes in.size().
    if (in.size() - at < 4) {
        return false;
    }
    std::memcpy(&value, in.data() + at, 4);
    at += 4;
    return true;
}

bool GetText(const std::string& in, size_t& at, std::u16string& text)
{
    uint32_t length = 0;
    // Dividing the bytes left by two tests the length without multiplying it, so a huge length
    // fails here instead of wrapping. An odd trailing byte is simply not counted.
    if (!GetU32(in, at, length) || (in.size() - at) / sizeof(char16_t) < length) {
        return false;
    }
    text.resize(length);
    std::memcpy(text.data(), in.data() + at, length * sizeof(char16_t));
    at += length * sizeof(char16_t);
    return true;
}

} // namespace

Registry::~Registry() = default;

// On any failure this returns false with mFolder unset, so Persist stays a no-op. Loading goes
// into the separate `loaded` key, so a bad file leaves mRoot untouched.
bool Registry::AttachStore(const std::filesystem::path& folder)
{
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error) {
        return false;
    }
    std::lock_guard guard(mLock);
    const auto file = folder / kStoreFile;
    // With no file yet, the tree already in memory is kept, and the next change writes it out.
    if (std::filesystem::exists(file)) {
        std::ifstream stream(file, std::ios::binary);
        std::stringstream contents;
        contents << stream.rdbuf();
        const std::string in = contents.str();
        if (in.size() < sizeof kMagic || std::memcmp(in.data(), kMagic, sizeof kMagic) != 0) {
            return false;
        }
        Key loaded;
        size_t at = sizeof kMagic;
        // Trailing bytes after the tree also make the file invalid.
        if (!Load(loaded, in, at) || at != in.size()) {
            return false;
        }
        // Only the subkeys and values move into mRoot, and the stored root name is dropped. Each
        // top-level subkey's parent must be repointed, because Load set it to the temporary
        // `loaded`.
        mRoot.subkeys = std::move(loaded.subkeys);
        mRoot.values = std::move(loaded.values);
        for (auto& [name, sub] : mRoot.subkeys) {
            sub->parent = &mRoot;
        }
    }
    mFolder = folder;
    return true;
}

// Record layout: name, value count, then each value as name, type, byte length and bytes; then the
// subkey count and each subkey recursively. With includeVolatile false, a volatile subkey is left
// out together with everything below it.
void Registry::Save(const Key& key, bool includeVolatile, std::string& out)
{
    PutText(out, key.name);
    PutU32(out, uint32_t(key.values.size()));
    for (const auto& [folded, value] : key.values) {
        PutText(out, value.name);
        PutU32(out, value.type);
        PutU32(out, uint32_t(value.data.size()));
        out.append(reinterpret_cast<const char*>(value.data.data()), value.data.size());
    }
    // The count is taken in a first pass because it must precede the subkeys, which a second pass
    // writes, and must match how many are written.
    uint32_t kept = 0;
    for (const auto& [folded, sub] : key.subkeys) {
        kept += (includeVolatile || !sub->isVolatile) ? 1 : 0;
    }
    PutU32(out, kept);
    for (const auto& [folded, sub] : key.subkeys) {
        if (includeVolatile || !sub->isVolatile) {
            Save(*sub, includeVolatile, out);
        }
    }
}

// Mirrors Save. A short read returns false with `key` partly filled, which callers discard. Write
// counts are not stored, so they restart at 0, and loaded keys are never volatile. A repeated
// folded name replaces the earlier entry.
bool Registry::Load(Key& key, const std::string& in, size_t& at)
{
    uint32_t values = 0;
    if (!GetText(in, at, key.name) || !GetU32(in, at, values)) {
        return false;
    }
    for (uint32_t i = 0; i < values; ++i) {
        Value value;
        uint32_t length = 0;
        // Testing the bytes left against `length` avoids computing at + length, which could wrap.
        if (!GetText(in, at, value.name) || !GetU32(in, at, value.type) || !GetU32(in, at, length) || in.size() - at < length) {
            return false;
        }
        value.data.assign(in.begin() + long(at), in.begin() + long(at + length));
        at += length;
        key.values[FoldCase(value.name)] = std::move(value);
    }
    uint32_t subkeys = 0;
    if (!GetU32(in, at, subkeys)) {
        return false;
    }
    for (uint32_t i = 0; i < subkeys; ++i) {
        auto sub = std::make_unique<Key>();
        if (!Load(*sub, in, at)) {
            return false;
        }
        sub->parent = &key;
        const std::u16string folded = FoldCase(sub->name);
        key.subkeys[folded] = std::move(sub);
    }
    return true;
}

// Does nothing without a store folder. A failed open or write leaves the old store file as it was,
// and a failed write also removes the ".new" file. The rename happens only after every byte is
// written, so the store file holds either the previous tree or the new one in full. No failure
// reaches the caller, which still returns success.
void Registry::Persist()
{
    if (!mFolder) {
        return;
    }
    std::string out(kMagic, sizeof kMagic);
    Save(mRoot, false, out);
    const auto finalPath = *mFolder / kStoreFile;
    const auto newPath = *mFolder / (std::string(kStoreFile) + ".new");
    const int file = ::open(newPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (file < 0) {
        return;
    }
    size_t written = 0;
    while (written < out.size()) {
        const ssize_t n = ::write(file, out.data() + written, out.size() - written);
        if (n <= 0) {
            ::close(file);
            ::unlink(newPath.c_str());
            return;
        }
        written += size_t(n);
    }
    ::fsync(file);
    ::close(file);
    ::rename(newPath.c_str(), finalPath.c_str());
}

// Descends one component at a time by folded name. Without `create`, a missing component returns
// nullptr. With it, the missing keys are made with the spelling given and `*created` is set to
// true (never reset, so callers start it at false). A key that already exists keeps its
// volatility, whatever `isVolatile` asks.
Registry::Key* Registry::Walk(Key* from, const std::u16string& path, bool create, bool isVolatile, bool* created)
{
    Key* key = from;
    for (const auto& part : Components(path)) {
        const std::u16string folded = FoldCase(part);
        auto found = key->subkeys.find(folded);
        if (found == key->subkeys.end()) {
            if (!create) {
                return nullptr;
            }
            auto sub = std::make_unique<Key>();
            sub->name = part;
            sub->parent = key;
            // Volatility is inherited: creating "\A\B" under a volatile A makes B volatile even
            // when the caller asked for a non-volatile key.
            sub->isVolatile = isVolatile || key->isVolatile;
            found = key->subkeys.emplace(folded, std::move(sub)).first;
            if (created != nullptr) {
                *created = true;
            }
        }
        key = found->second.get();
    }
    return key;
}

// The checks run in this order: an unknown handle, then missing access, then a deleted key. So a
// deleted key opened without the needed rights reports STATUS_ACCESS_DENIED.
Registry::Key* Registry::KeyOf(HANDLE handle, ACCESS_MASK needed, NTSTATUS* status)
{
    auto found = mHandles.find(handle);
    if (found == mHandles.end()) {
        *status = STATUS_INVALID_HANDLE;
        return nullptr;
    }
    // A `needed` of 0, as RootOf passes, always passes this test.
    if ((found->second.access & needed) != needed) {
        *status = STATUS_ACCESS_DENIED;
        return nullptr;
    }
    if (found->second.key->deleted) {
        *status = STATUS_KEY_DELETED;
        return nullptr;
    }
    *status = STATUS_SUCCESS;
    return found->second.key;
}

// The const_casts let Read reuse Walk; with create false, Walk changes nothing.
const Registry::Key* Registry::FindPath(const std::u16string& path) const
{
    return const_cast<Registry*>(this)->Walk(const_cast<Key*>(&mRoot), path, false, false, nullptr);
}

// A root handle needs no particular access right, only to be open and to name a key not deleted.
Registry::Key* Registry::RootOf(HANDLE root, NTSTATUS* status)
{
    return root == 0 ? &mRoot : KeyOf(root, 0, status);
}

NTSTATUS Registry::CreateKey(HANDLE root, const std::u16string& path, ACCESS_MASK access, uint32_t options, HANDLE* key,
                             uint32_t* disposition)
{
    std::lock_guard guard(mLock);
    *key = 0;
    NTSTATUS status = STATUS_SUCCESS;
    Key* from = RootOf(root, &status);
    if (from == nullptr) {
        return status;
    }
    bool created = false;
    // An empty path makes Walk return `from` itself, so this yields a new handle to the root key,
    // or to mRoot when `root` is 0.
    Key* found = Walk(from, path, true, (options & REG_OPTION_VOLATILE) != 0, &created);
    *key = mNextHandle;
    mNextHandle += 4;
    mHandles.emplace(*key, Open{found, access});
    if (disposition != nullptr) {
        *disposition = created ? REG_CREATED_NEW_KEY : REG_OPENED_EXISTING_KEY;
    }
    // Even a volatile key triggers Persist here; Save then leaves it out.
    if (created) {
        Persist();
    }
    return STATUS_SUCCESS;
}

NTSTATUS Registry::OpenKey(HANDLE root, const std::u16string& path, ACCESS_MASK access, HANDLE* key)
{
    std::lock_guard guard(mLock);
    *key = 0;
    NTSTATUS status = STATUS_SUCCESS;
    Key* from = RootOf(root, &status);
    if (from == nullptr) {
        return status;
    }
    Key* found = Walk(from, path, false, false, nullptr);
    if (found == nullptr) {
        return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    *key = mNextHandle;
    mNextHandle += 4;
    mHandles.emplace(*key, Open{found, access});
    return STATUS_SUCCESS;
}

// Only the handle goes away; the key itself, deleted or not, stays where it is.
NTSTATUS Registry::Close(HANDLE key)
{
    std::lock_guard guard(mLock);
    auto found = mHandles.find(key);
    if (found == mHandles.end()) {
        return STATUS_INVALID_HANDLE;
    }
    mHandles.erase(found);
    return STATUS_SUCCESS;
}

NTSTATUS Registry::DeleteKey(HANDLE key)
{
    std::lock_guard guard(mLock);
    NTSTATUS status;
    Key* doomed = KeyOf(key, kDelete, &status);
    if (doomed == nullptr) {
        return status;
    }
    // A key with values can be deleted, but not one with subkeys. A handle to mRoot, which
    // CreateKey gives for an empty path with root 0, has no parent and is refused here.
    if (!doomed->subkeys.empty() || doomed->parent == nullptr) {
        return STATUS_CANNOT_DELETE;
    }
    auto& siblings = doomed->parent->subkeys;
    // The key is looked up under its folded name, the same name Walk and Load store it under.
    auto found = siblings.find(FoldCase(doomed->name));
    // Handles to it stay valid (and report the key deleted) until closed.
    mDeleted.push_back(std::move(found->second));
    siblings.erase(found);
    // From here on, KeyOf fails with STATUS_KEY_DELETED for every handle to this key, including a
    // second DeleteKey.
    doomed->deleted = true;
    doomed->parent = nullptr;
    Persist();
    return STATUS_SUCCESS;
}

// Creates or overwrites the value. The name keeps the spelling of the latest write, and `writes`
// grows on every call, even with identical data: writing "Foo" then "FOO" leaves one value named
// "FOO" with writes 2.
NTSTATUS Registry::SetValue(HANDLE key, const std::u16string& name, uint32_t type, const void* data, uint32_t length)
{
    std::lock_guard guard(mLock);
    NTSTATUS status;
    Key* target = KeyOf(key, KEY_SET_VALUE, &status);
    if (target == nullptr) {
        return status;
    }
    Value& value = target->values[FoldCase(name)];
    value.name = name;
    value.type = type;
    const auto* bytes = static_cast<const uint8_t*>(data);
    // With length 0 the range is empty and the value holds no data.
    value.data.assign(bytes, bytes + length);
    ++value.writes;
    if (!target->isVolatile) {
        Persist();
    }
    return STATUS_SUCCESS;
}

NTSTATUS Registry::QueryValue(HANDLE key, const std::u16string& name, KEY_VALUE_INFORMATION_CLASS kind, void* buffer, uint32_t length,
                              uint32_t* resultLength)
{
    std::lock_guard guard(mLock);
    NTSTATUS status;
    Key* target = KeyOf(key, KEY_QUERY_VALUE, &status);
    if (target == nullptr) {
        return status;
    }
    // Only the partial-information layout is produced; any other class is refused before the value
    // is looked up.
    if (kind != KeyValuePartialInformation) {
        return STATUS_INVALID_PARAMETER;
    }
    auto found = target->values.find(FoldCase(name));
    if (found == target->values.end()) {
        return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    const Value& value = found->second;
    const uint32_t dataLength = uint32_t(value.data.size());
    *resultLength = kKeyValuePartialHeader + dataLength;
    if (length < kKeyValuePartialHeader) {
        return STATUS_BUFFER_TOO_SMALL;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    const uint32_t header[3] = {0, value.type, dataLength};
    std::memcpy(out, header, sizeof header);
    // Here length is at least 12, so the subtraction cannot wrap.
    if (length - kKeyValuePartialHeader < dataLength) {
        return STATUS_BUFFER_OVERFLOW;
    }
    if (dataLength != 0) {
        std::memcpy(out + kKeyValuePartialHeader, value.data.data(), dataLength);
    }
    return STATUS_SUCCESS;
}

NTSTATUS Registry::DeleteValue(HANDLE key, const std::u16string& name)
{
    std::lock_guard guard(mLock);
    NTSTATUS status;
    Key* target = KeyOf(key, KEY_SET_VALUE, &status);
    if (target == nullptr) {
        return status;
    }
    if (target->values.erase(FoldCase(name)) == 0) {
        return STATUS_OBJECT_NAME_NOT_FOUND;
    }
    if (!target->isVolatile) {
        Persist();
    }
    return STATUS_SUCCESS;
}

// Walks from mRoot by full path and returns a copy of the value, including its write count.
// Returns nullopt when either the key or the value is missing.
std::optional<Registry::Value> Registry::Read(const std::u16string& keyPath, const std::u16string& name) const
{
    std::lock_guard guard(mLock);
    const Key* key = FindPath(keyPath);
    if (key == nullptr) {
        return std::nullopt;
    }
    auto found = key->values.find(FoldCase(name));
    if (found == key->values.end()) {
        return std::nullopt;
    }
    return found->second;
}

uint64_t Registry::WriteCount(const std::u16string& keyPath, const std::u16string& name) const
{
    // Read takes mLock itself, so this does not; a missing value counts as 0 writes.
    const auto value = Read(keyPath, name);
    return value ? value->writes : 0;
}

size_t Registry::OpenHandles() const
{
    std::lock_guard guard(mLock);
    return mHandles.size();
}

// Each Zw call asserts it runs below DISPATCH_LEVEL, then forwards to the machine's registry with
// its arguments reordered. ZwSetValueKey drops titleIndex.
NTSTATUS ZwCreateKey(Kernel& kernel, HANDLE* key, ACCESS_MASK access, HANDLE root, const std::u16string& path, uint32_t options,
                     uint32_t* disposition)
{
    AssertBelowDispatch("ZwCreateKey");
    return kernel.GetRegistry().CreateKey(root, path, access, options, key, disposition);
}

NTSTATUS ZwOpenKey(Kernel& kernel, HANDLE* key, ACCESS_MASK access, HANDLE root, const std::u16string& path)
{
    AssertBelowDispatch("ZwOpenKey");
    return kernel.GetRegistry().OpenKey(root, path, access, key);
}

NTSTATUS ZwClose(Kernel& kernel, HANDLE key)
{
    AssertBelowDispatch("ZwClose");
    return kernel.GetRegistry().Close(key);
}

NTSTATUS ZwDeleteKey(Kernel& kernel, HANDLE key)
{
    AssertBelowDispatch("ZwDeleteKey");
    return kernel.GetRegistry().DeleteKey(key);
}

NTSTATUS ZwSetValueKey(Kernel& kernel, HANDLE key, const std::u16string& name, uint32_t /*titleIndex*/, uint32_t type, const void* data,
                       uint32_t length)
{
    AssertBelowDispatch("ZwSetValueKey");
    return kernel.GetRegistry().SetValue(key, name, type, data, length);
}

NTSTATUS ZwQueryValueKey(Kernel& kernel, HANDLE key, const std::u16string& name, KEY_VALUE_INFORMATION_CLASS kind, void* buffer,
                         uint32_t length, uint32_t* resultLength)
{
    AssertBelowDispatch("ZwQueryValueKey");
    return kernel.GetRegistry().QueryValue(key, name, kind, buffer, length, resultLength);
}

NTSTATUS ZwDeleteValueKey(Kernel& kernel, HANDLE key, const std::u16string& name)
{
    AssertBelowDispatch("ZwDeleteValueKey");
    return kernel.GetRegistry().DeleteValue(key, name);
}

} // namespace kernel
