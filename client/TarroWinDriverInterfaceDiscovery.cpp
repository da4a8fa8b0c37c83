// Finding the units by their device interface, opening each path once and
// filing its handle; and what an owner does when a unit's interface goes.
#include "client/TarroWinDriverInterface.h"

#include "client/DevicePathCompare.h"
#include "client/InterfaceEnumeration.h"
#include "platform/win32/DebugOutput.h"
#include "platform/win32/DeviceIo.h"
#include "platform/win32/LastError.h"
#include "platform/win32/SetupApi.h"
#include "platform/win32/Synchronization.h"

#include <cinttypes>
#include <cstdio>

namespace client {

using namespace win32;

namespace {

// A sleep follows each failed open, the last one included, so a path that never opens blocks for
// 10 × 200 = 2000 ms.
constexpr int kOpenTries = 10;
constexpr DWORD kRetryMilliseconds = 200;

// Both kinds of sharing are granted so this open does not shut out other opens of the same path.
// OPEN_EXISTING never creates anything.
HANDLE OpenPath(const char* path)
{
    return CreateFileA(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
}

} // namespace

void TarroWinDriverInterface::EnumerateDeviceInterfaces(const GUID& interfaceClass)
{
    const DeviceInfoSetScope set(SetupDiGetClassDevs(&interfaceClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!set.Valid()) {
        return;
    }
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    // The loop ends at the first index the enumeration refuses. An interface whose detail cannot
    // be fetched is skipped, and the loop goes on with the next index.
    for (DWORD index = 0; SetupDiEnumDeviceInterfaces(set.Get(), nullptr, &interfaceClass, index, &data); ++index) {
        InterfaceDetail detail;
        if (detail.Fetch(set.Get(), &data) == ERROR_SUCCESS) {
            AddDevicePath(detail.Path());
        }
    }
}

void TarroWinDriverInterface::AddDevicePath(const std::string& path)
{
    OutputDebugStringA("Before add\n");
    DumpHandleMap();
    // A path already in the map opens nothing. Its "After add" dump is skipped, and needUpdate and
    // mDevicePresent are left as they were.
    for (const handleMapStruct& entry : mHandleMap) {
        if (SameDevicePath(entry.devname, path)) {
            return;
        }
    }
    HANDLE handle = kNoHandle;
    for (int attempt = 0; attempt < kOpenTries && handle == kNoHandle; ++attempt) {
        handle = OpenPath(path.c_str());
        if (handle == kNoHandle) {
            Sleep(kRetryMilliseconds);
        }
    }
    if (handle == kNoHandle) {
        return;
    }
    // The entry is kept even when AddDeviceHandle refuses the handle (failed status read, unknown
    // unit kind, a second main unit, or no free slot). Such a handle stays open until
    // RemoveDevicePath closes it directly.
    mHandleMap.push_back({path, handle});
    AddDeviceHandle(handle);
    // Comparing with mMainHandle after filing picks out the case where this handle just became the
    // main unit.
    if (handle == mMainHandle) {
        AttachMainUnit(mOpenMode);
    }
    OutputDebugStringA("After add\n");
    DumpHandleMap();
    needUpdate = true;
    mDevicePresent = true;
}

void TarroWinDriverInterface::DumpHandleMap()
{
    char line[512];
    int index = 0;
    for (const handleMapStruct& entry : mHandleMap) {
        std::snprintf(line, sizeof line, "mHandleMap[%d].devname = %s\n", index++, entry.devname.c_str());
        OutputDebugStringA(line);
    }
    for (uint32_t i = 0; i < kBrioHandles; ++i) {
        // The handle is printed as a signed pointer-sized integer, so free slots show kNoHandle's
        // value.
        std::snprintf(line, sizeof line, "mBrioHandleList[%u]= %" PRIdPTR "\n", i, reinterpret_cast<intptr_t>(mBrioHandleList[i]));
        OutputDebugStringA(line);
    }
}

void TarroWinDriverInterface::RemoveDevicePath(const std::string& path, const char* before, const char* after)
{
    if (before != nullptr) {
        OutputDebugStringA(before);
    }
    DumpHandleMap();
    // Only the first matching entry goes. The break is required because erase invalidates `entry`.
    for (auto entry = mHandleMap.begin(); entry != mHandleMap.end(); ++entry) {
        if (SameDevicePath(entry->devname, path)) {
            // An unfiled handle has no other owner, and the unit's removal waits for it.
            CloseOneHandle(entry->handle);
            mHandleMap.erase(entry);
            break;
        }
    }
    // The count rises even when no entry matched. The next PollState then re-reads the records
    // and, if those reads succeed, reports the list again.
    ++mDeviceChangeCount;
    if (after != nullptr) {
        OutputDebugStringA(after);
    }
    DumpHandleMap();
    needUpdate = true;
    // Presence follows the map, which also holds unfiled handles, not the filed ones.
    mDevicePresent = !mHandleMap.empty();
}

// Nothing is filed or recorded in mHandleMap, so the caller owns the returned handle.
HANDLE OpenDeviceInterfaceByIndex(const GUID& interfaceClass, uint32_t index, DWORD* error)
{
    *error = ERROR_INVALID_PARAMETER;
    const DeviceInfoSetScope set(SetupDiGetClassDevs(&interfaceClass, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (!set.Valid()) {
        *error = GetLastError();
        return kNoHandle;
    }
    SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    if (!SetupDiEnumDeviceInterfaces(set.Get(), nullptr, &interfaceClass, index, &data)) {
        *error = GetLastError();
        return kNoHandle;
    }
    InterfaceDetail detail;
    *error = detail.Fetch(set.Get(), &data);
    if (*error != ERROR_SUCCESS) {
        return kNoHandle;
    }
    const HANDLE handle = OpenPath(detail.Path());
    *error = handle == kNoHandle ? GetLastError() : ERROR_SUCCESS;
    return handle;
}

} // namespace client
