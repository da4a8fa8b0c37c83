/*
 * Implements SetupAPI device information sets for device interfaces. A set is a heap object whose
 * address is its HDEVINFO. Every live set is listed globally under a lock, and each call looks its
 * handle up first and refuses any handle not listed. GetClassDevs fills a set with the kernel's
 * enabled interfaces of one class, OpenInterface adds one by path, EnumDeviceInterfaces walks a
 * set by class, and the detail calls return an entry's path, narrowed for the A call. An entry is
 * named by its index plus one, carried in the interface data's Reserved word.
 */
#include "platform/win32/SetupApi.h"

#include "platform/win32/Caller.h"
#include "platform/win32/DevicePath.h"
#include "platform/win32/LastError.h"
#include "platform/win32/UserProcess.h"

#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace win32 {

namespace {

// One interface in a set: its class and its path in the form user mode uses.
struct InterfaceEntry {
    GUID interfaceClass;
    std::u16string userPath;
};

struct DeviceInfoSet {
    std::vector<InterfaceEntry> interfaces;
};

HDEVINFO Insert(DeviceInfoSet* set);

// Sets are checked before use: a stale or made-up one is refused, not followed.
std::mutex gSetsLock;
// Every set handed out and not yet destroyed.
std::set<DeviceInfoSet*> gSets;

DeviceInfoSet* Lookup(HDEVINFO handle)
{
    std::lock_guard guard(gSetsLock);
    auto found = gSets.find(static_cast<DeviceInfoSet*>(handle));
    return found == gSets.end() ? nullptr : *found;
}

HDEVINFO GetClassDevs(const char* call, const GUID* classGuid, bool hasEnumerator, DWORD flags)
{
    UserProcess& process = CallerProcess(call);
    Transport& transport = process.GetTransport();
    // An injected setup fault makes the class query fail before any argument is checked.
    if (process.SetupFaults().mNoClassSet) {
        FailWith(ERROR_GEN_FAILURE);
        return INVALID_HANDLE_VALUE;
    }
    // Only the interface form is served: a set by enumerator, or one without
    // DIGCF_DEVICEINTERFACE, is refused.
    if (hasEnumerator) {
        FailWith(ERROR_NOT_SUPPORTED);
        return INVALID_HANDLE_VALUE;
    }
    if ((flags & DIGCF_DEVICEINTERFACE) == 0) {
        FailWith(ERROR_INVALID_FLAGS);
        return INVALID_HANDLE_VALUE;
    }
    if (classGuid == nullptr) {
        FailWith(ERROR_INVALID_PARAMETER);
        return INVALID_HANDLE_VALUE;
    }
    std::vector<std::u16string> links;
    const kernel::NTSTATUS status = transport.EnabledInterfaces(*classGuid, &links);
    if (!kernel::NT_SUCCESS(status)) {
        Fail(status);
        return INVALID_HANDLE_VALUE;
    }
    // An empty list of links still gives a valid, empty set.
    auto* set = new DeviceInfoSet;
    for (const auto& link : links) {
        set->interfaces.push_back({*classGuid, UserPathOf(link)});
    }
    return Insert(set);
}

HDEVINFO Insert(DeviceInfoSet* set)
{
    std::lock_guard guard(gSetsLock);
    gSets.insert(set);
    return set;
}

BOOL OpenInterface(const char* call, HDEVINFO handle, const std::u16string& path, DWORD flags, SP_DEVICE_INTERFACE_DATA* data)
{
    Transport& transport = CallerTransport(call);
    DeviceInfoSet* set = Lookup(handle);
    if (set == nullptr) {
        return FailWith(ERROR_INVALID_HANDLE);
    }
    if (flags != 0) {
        return FailWith(ERROR_INVALID_FLAGS);
    }
    // A null data pointer is allowed: the interface is added without being described back.
    if (data != nullptr && data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
        return FailWith(ERROR_INVALID_USER_BUFFER);
    }
    const std::optional<std::u16string> link = LinkOf(path);
    GUID interfaceClass{};
    std::u16string canonical;
    // A path that names no link and a link the kernel does not know both fail as
    // ERROR_NO_SUCH_DEVICE_INTERFACE.
    if (!link || !kernel::NT_SUCCESS(transport.FindInterface(*link, &interfaceClass, &canonical))) {
        return FailWith(ERROR_NO_SUCH_DEVICE_INTERFACE);
    }
    // An interface already in the set is not added again.
    const std::u16string userPath = UserPathOf(canonical);
    size_t index = 0;
    while (index < set->interfaces.size() && set->interfaces[index].userPath != userPath) {
        ++index;
    }
    if (index == set->interfaces.size()) {
        set->interfaces.push_back({interfaceClass, userPath});
    }
    if (data != nullptr) {
        data->InterfaceClassGuid = interfaceClass;
        data->Flags = SPINT_ACTIVE;
        // Reserved holds index plus one, so 0 marks data never filled in: the entry at index 2 is
        // described as 3.
        data->Reserved = ULONG_PTR(index) + 1;
    }
    return TRUE;
}

// The path of the interface that `data` was enumerated as (its Reserved word
// holds its index in the set), or nullptr with the last error set.
const std::u16string* PathOf(const char* call, HDEVINFO handle, const SP_DEVICE_INTERFACE_DATA* data, bool fetching)
{
    UserProcess& process = CallerProcess(call);
    DeviceInfoSet* set = Lookup(handle);
    if (set == nullptr) {
        FailWith(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    // Reserved must lie between 1 and the set's size; with 4 entries, both 0 and 5 fail with
    // ERROR_INVALID_PARAMETER.
    if (data == nullptr || data->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA) || data->Reserved == 0 ||
        data->Reserved > set->interfaces.size()) {
        FailWith(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    const std::optional<DWORD> failing = process.SetupFaults().mDetailFailsAt;
    // The detail fault counts from 0 and applies only when a buffer is given, so the size query
    // for that entry succeeds and the fetch after it fails.
    if (fetching && failing && *failing == data->Reserved - 1) {
        FailWith(ERROR_GEN_FAILURE);
        return nullptr;
    }
    return &set->interfaces[data->Reserved - 1].userPath;
}

// Chosen by a Char{} tag: the W call gets the path as it is, the A call gets it narrowed.
std::u16string PathText(const std::u16string& path, char16_t)
{
    return path;
}

std::string PathText(const std::u16string& path, char)
{
    return Narrow(path);
}

template <typename Detail, typename Char>
BOOL GetDetail(const char* call, HDEVINFO handle, SP_DEVICE_INTERFACE_DATA* data, Detail* detail, DWORD detailSize, DWORD* requiredSize,
               SP_DEVINFO_DATA* info)
{
    const std::u16string* path = PathOf(call, handle, data, detail != nullptr);
    if (path == nullptr) {
        return FALSE;
    }
    const std::basic_string<Char> text = PathText(*path, Char{});
    const size_t pathOffset = offsetof(Detail, DevicePath);
    // The fixed part before DevicePath, plus the path and its terminator: a 10-character path in
    // the W call needs the offset plus 22 bytes.
    const size_t needed = pathOffset + (text.size() + 1) * sizeof(Char);
    // The required size is reported before any buffer check, so the usual first call, made with no
    // buffer, learns it.
    if (requiredSize != nullptr) {
        *requiredSize = DWORD(needed);
    }
    if (detail == nullptr) {
        // A null buffer with size 0 is the size query and reports ERROR_INSUFFICIENT_BUFFER; a
        // null buffer with a nonzero size is a caller error.
        return detailSize == 0 ? FailWith(ERROR_INSUFFICIENT_BUFFER) : FailWith(ERROR_INVALID_USER_BUFFER);
    }
    // cbSize must equal the fixed structure's size, not the size of the buffer passed.
    if (detail->cbSize != sizeof(Detail)) {
        return FailWith(ERROR_INVALID_USER_BUFFER);
    }
    if (detailSize < needed) {
        return FailWith(ERROR_INSUFFICIENT_BUFFER);
    }
    if (info != nullptr) {
        if (info->cbSize != sizeof(SP_DEVINFO_DATA)) {
            return FailWith(ERROR_INVALID_USER_BUFFER);
        }
        info->ClassGuid = GUID{};
        // DevInst carries the same index plus one as Reserved; ClassGuid is left zeroed.
        info->DevInst = DWORD(data->Reserved);
        info->Reserved = 0;
    }
    // The path is written past the declared one-element array, into the bytes the caller gave.
    std::memcpy(reinterpret_cast<uint8_t*>(detail) + pathOffset, text.c_str(), (text.size() + 1) * sizeof(Char));
    return TRUE;
}

} // namespace

HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, const WCHAR* enumerator, HWND, DWORD flags)
{
    return GetClassDevs("SetupDiGetClassDevsW", classGuid, enumerator != nullptr, flags);
}

HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, const char* enumerator, HWND, DWORD flags)
{
    return GetClassDevs("SetupDiGetClassDevsA", classGuid, enumerator != nullptr, flags);
}

BOOL SetupDiEnumDeviceInterfaces(HDEVINFO deviceInfoSet, SP_DEVINFO_DATA* deviceInfoData, const GUID* interfaceClassGuid,
                                 DWORD memberIndex, SP_DEVICE_INTERFACE_DATA* deviceInterfaceData)
{
    CallerTransport("SetupDiEnumDeviceInterfaces");
    DeviceInfoSet* set = Lookup(deviceInfoSet);
    if (set == nullptr) {
        return FailWith(ERROR_INVALID_HANDLE);
    }
    if (deviceInfoData != nullptr || interfaceClassGuid == nullptr || deviceInterfaceData == nullptr) {
        return FailWith(ERROR_INVALID_PARAMETER);
    }
    if (deviceInterfaceData->cbSize != sizeof(SP_DEVICE_INTERFACE_DATA)) {
        return FailWith(ERROR_INVALID_USER_BUFFER);
    }
    DWORD member = 0;
    for (size_t index = 0; index < set->interfaces.size(); ++index) {
        // Only entries of the asked class are counted, so memberIndex 1 is the second interface of
        // that class, wherever it lies in the set.
        if (!(set->interfaces[index].interfaceClass == *interfaceClassGuid) || member++ != memberIndex) {
            continue;
        }
        deviceInterfaceData->InterfaceClassGuid = *interfaceClassGuid;
        deviceInterfaceData->Flags = SPINT_ACTIVE;
        deviceInterfaceData->Reserved = ULONG_PTR(index) + 1;
        return TRUE;
    }
    // Once memberIndex passes the last entry of that class, enumeration ends with
    // ERROR_NO_MORE_ITEMS.
    return FailWith(ERROR_NO_MORE_ITEMS);
}

HDEVINFO SetupDiCreateDeviceInfoList(const GUID*, HWND)
{
    CallerTransport("SetupDiCreateDeviceInfoList");
    // An empty set, to be filled by the open-interface calls.
    return Insert(new DeviceInfoSet);
}

BOOL SetupDiOpenDeviceInterfaceW(HDEVINFO deviceInfoSet, const WCHAR* devicePath, DWORD openFlags, SP_DEVICE_INTERFACE_DATA* deviceInterfaceData)
{
    // A null path fails before the set is looked up.
    if (devicePath == nullptr) {
        CallerTransport("SetupDiOpenDeviceInterfaceW");
        return FailWith(ERROR_INVALID_PARAMETER);
    }
    return OpenInterface("SetupDiOpenDeviceInterfaceW", deviceInfoSet, devicePath, openFlags, deviceInterfaceData);
}

BOOL SetupDiOpenDeviceInterfaceA(HDEVINFO deviceInfoSet, const char* devicePath, DWORD openFlags, SP_DEVICE_INTERFACE_DATA* deviceInterfaceData)
{
    if (devicePath == nullptr) {
        CallerTransport("SetupDiOpenDeviceInterfaceA");
        return FailWith(ERROR_INVALID_PARAMETER);
    }
    // The narrow path is widened before the open that both calls share.
    return OpenInterface("SetupDiOpenDeviceInterfaceA", deviceInfoSet, Widen(devicePath), openFlags, deviceInterfaceData);
}

BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO deviceInfoSet, SP_DEVICE_INTERFACE_DATA* deviceInterfaceData,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_W* deviceInterfaceDetailData, DWORD deviceInterfaceDetailDataSize,
                                      DWORD* requiredSize, SP_DEVINFO_DATA* deviceInfoData)
{
    return GetDetail<SP_DEVICE_INTERFACE_DETAIL_DATA_W, char16_t>("SetupDiGetDeviceInterfaceDetailW", deviceInfoSet, deviceInterfaceData,
                                                                  deviceInterfaceDetailData, deviceInterfaceDetailDataSize, requiredSize,
                                                                  deviceInfoData);
}

BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO deviceInfoSet, SP_DEVICE_INTERFACE_DATA* deviceInterfaceData,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_A* deviceInterfaceDetailData, DWORD deviceInterfaceDetailDataSize,
                                      DWORD* requiredSize, SP_DEVINFO_DATA* deviceInfoData)
{
    return GetDetail<SP_DEVICE_INTERFACE_DETAIL_DATA_A, char>("SetupDiGetDeviceInterfaceDetailA", deviceInfoSet, deviceInterfaceData,
                                                              deviceInterfaceDetailData, deviceInterfaceDetailDataSize, requiredSize,
                                                              deviceInfoData);
}

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO deviceInfoSet)
{
    CallerTransport("SetupDiDestroyDeviceInfoList");
    DeviceInfoSet* set = nullptr;
    {
        std::lock_guard guard(gSetsLock);
        auto found = gSets.find(static_cast<DeviceInfoSet*>(deviceInfoSet));
        if (found == gSets.end()) {
            return FailWith(ERROR_INVALID_HANDLE);
        }
        set = *found;
        // The set leaves the list under the lock, so a second destroy of the same handle fails
        // with ERROR_INVALID_HANDLE instead of deleting it twice.
        gSets.erase(found);
    }
    delete set;
    return TRUE;
}

} // namespace win32
