#pragma once
// The part of device-installation enumeration a client needs to list the
// device interfaces of a class: a set of the class's present interfaces (a
// snapshot taken when the set is made), enumerated by index, each with its
// device path in either character width; and a set that a program fills
// with interfaces it names by path.

#include "platform/win32/Types.h"

#include <cstddef>

namespace win32 {

using HDEVINFO = void*;
using ULONG_PTR = uintptr_t;

struct SP_DEVINFO_DATA {
    DWORD cbSize;
    GUID ClassGuid;
    DWORD DevInst;
    ULONG_PTR Reserved;
};

struct SP_DEVICE_INTERFACE_DATA {
    DWORD cbSize;
    GUID InterfaceClassGuid;
    DWORD Flags;
    ULONG_PTR Reserved;
};

// Variable length: the path runs on past the declared array to its terminator.
struct SP_DEVICE_INTERFACE_DETAIL_DATA_W {
    DWORD cbSize;
    WCHAR DevicePath[1];
};
struct SP_DEVICE_INTERFACE_DETAIL_DATA_A {
    DWORD cbSize;
    char DevicePath[1];
};
static_assert(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) == 4);
static_assert(offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_A, DevicePath) == 4);

// Needs DIGCF_DEVICEINTERFACE; only present interfaces are listed, with or
// without DIGCF_PRESENT. No enumerator filter. INVALID_HANDLE_VALUE on failure.
HDEVINFO SetupDiGetClassDevsW(const GUID* classGuid, const WCHAR* enumerator, HWND parent, DWORD flags);
HDEVINFO SetupDiGetClassDevsA(const GUID* classGuid, const char* enumerator, HWND parent, DWORD flags);
inline HDEVINFO SetupDiGetClassDevs(const GUID* classGuid, decltype(nullptr), HWND parent, DWORD flags)
{
    return SetupDiGetClassDevsW(classGuid, nullptr, parent, flags);
}

// FALSE with ERROR_NO_MORE_ITEMS past the last interface. `deviceInfoData`
// must be null (every interface of the set is enumerated).
BOOL SetupDiEnumDeviceInterfaces(HDEVINFO deviceInfoSet, SP_DEVINFO_DATA* deviceInfoData, const GUID* interfaceClassGuid,
                                 DWORD memberIndex, SP_DEVICE_INTERFACE_DATA* deviceInterfaceData);

// With no detail buffer (or one too small): FALSE, ERROR_INSUFFICIENT_BUFFER
// and the size needed in `requiredSize`. The buffer's cbSize must be the
// record's own size.
BOOL SetupDiGetDeviceInterfaceDetailW(HDEVINFO deviceInfoSet, SP_DEVICE_INTERFACE_DATA* deviceInterfaceData,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_W* deviceInterfaceDetailData, DWORD deviceInterfaceDetailDataSize,
                                      DWORD* requiredSize, SP_DEVINFO_DATA* deviceInfoData);
BOOL SetupDiGetDeviceInterfaceDetailA(HDEVINFO deviceInfoSet, SP_DEVICE_INTERFACE_DATA* deviceInterfaceData,
                                      SP_DEVICE_INTERFACE_DETAIL_DATA_A* deviceInterfaceDetailData, DWORD deviceInterfaceDetailDataSize,
                                      DWORD* requiredSize, SP_DEVINFO_DATA* deviceInfoData);

BOOL SetupDiDestroyDeviceInfoList(HDEVINFO deviceInfoSet);

// An empty set (the class is not kept; no parent window is used).
HDEVINFO SetupDiCreateDeviceInfoList(const GUID* classGuid, HWND parent);
// Adds the enabled interface of that path, in any letter case, to the set
// (once); `deviceInterfaceData` may be null. No open flags.
// ERROR_NO_SUCH_DEVICE_INTERFACE when no enabled interface has that path.
BOOL SetupDiOpenDeviceInterfaceW(HDEVINFO deviceInfoSet, const WCHAR* devicePath, DWORD openFlags, SP_DEVICE_INTERFACE_DATA* deviceInterfaceData);
BOOL SetupDiOpenDeviceInterfaceA(HDEVINFO deviceInfoSet, const char* devicePath, DWORD openFlags, SP_DEVICE_INTERFACE_DATA* deviceInterfaceData);
inline BOOL SetupDiOpenDeviceInterface(HDEVINFO deviceInfoSet, const char* devicePath, DWORD openFlags, SP_DEVICE_INTERFACE_DATA* data)
{
    return SetupDiOpenDeviceInterfaceA(deviceInfoSet, devicePath, openFlags, data);
}

// A program picks its character width with UNICODE, as on the platform.
#ifdef UNICODE
using SP_DEVICE_INTERFACE_DETAIL_DATA = SP_DEVICE_INTERFACE_DETAIL_DATA_W;
inline BOOL SetupDiGetDeviceInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data, SP_DEVICE_INTERFACE_DETAIL_DATA_W* detail,
                                            DWORD detailSize, DWORD* requiredSize, SP_DEVINFO_DATA* info)
{
    return SetupDiGetDeviceInterfaceDetailW(set, data, detail, detailSize, requiredSize, info);
}
#else
using SP_DEVICE_INTERFACE_DETAIL_DATA = SP_DEVICE_INTERFACE_DETAIL_DATA_A;
inline BOOL SetupDiGetDeviceInterfaceDetail(HDEVINFO set, SP_DEVICE_INTERFACE_DATA* data, SP_DEVICE_INTERFACE_DETAIL_DATA_A* detail,
                                            DWORD detailSize, DWORD* requiredSize, SP_DEVINFO_DATA* info)
{
    return SetupDiGetDeviceInterfaceDetailA(set, data, detail, detailSize, requiredSize, info);
}
#endif

} // namespace win32
