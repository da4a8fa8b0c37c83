#pragma once
// Scoped pieces of device-interface enumeration: a device-information set
// that is destroyed with its owner, and one interface's detail record
// (asked for its size, allocated, fetched) that yields the device path.

#include "platform/win32/SetupApi.h"

#include <memory>

namespace client {

class DeviceInfoSetScope {
public:
    explicit DeviceInfoSetScope(win32::HDEVINFO set) : mSet(set) {}
    ~DeviceInfoSetScope();
    DeviceInfoSetScope(const DeviceInfoSetScope&) = delete;
    DeviceInfoSetScope& operator=(const DeviceInfoSetScope&) = delete;

    bool Valid() const { return mSet != win32::INVALID_HANDLE_VALUE; }
    win32::HDEVINFO Get() const { return mSet; }

private:
    win32::HDEVINFO mSet;
};

class InterfaceDetail {
public:
    // 0 when the record was fetched; 8 when its buffer cannot be had;
    // otherwise the last error of the fetch.
    win32::DWORD Fetch(win32::HDEVINFO set, win32::SP_DEVICE_INTERFACE_DATA* data);
    // After a successful Fetch.
    const char* Path() const;

private:
    std::unique_ptr<uint32_t[]> mStorage;
};

} // namespace client
