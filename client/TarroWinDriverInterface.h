#pragma once
// The client library over Win32 device handles: the transport (one buffered
// device-control request per command), the paths this client opened, and the
// discovery of units by their device interface. Owners derive from it.

#include "client/TarroBaseDriverInterface.h"
#include "client/handleMapStruct.h"

#include <list>
#include <string>

namespace client {

class TarroWinDriverInterface : public TarroBaseDriverInterface {
public:
    TarroWinDriverInterface();
    // Empties mHandleMap and closes nothing: process exit closes what is left.
    ~TarroWinDriverInterface() override;

    int PrepareTransport() override;
    // Opens nothing here; an owner that opens at start overrides it.
    int OpenDevices(int mode) override;
    bool IsOpen() override;
    bool IsHandleAlive(HANDLE handle) override;
    // In attach mode 1 the bus driver is told first that the panel detaches.
    int CloseMainDevice() override;
    // A filed handle only; 99 and nothing closed for any other. mHandleMap stays.
    int CloseDevice(HANDLE handle) override;
    // 0 or 99; the reply length is stored through `replyLength`.
    uint32_t SendCommandMain(uint32_t command, void* buffer, uint32_t inLength, uint32_t outLength, uint32_t* replyLength) override;
    uint32_t SendCommand(HANDLE handle, uint32_t command, void* buffer, uint32_t inLength, uint32_t outLength,
                         uint32_t* replyLength) override;

    // Opens every present interface of the class.
    void EnumerateDeviceInterfaces(const win32::GUID& interfaceClass);
    // Opens one path (up to ten tries, 200 ms apart) unless it is open, and files it.
    void AddDevicePath(const std::string& path);
    void DumpHandleMap();
    // What an owner does on a removal notification for `path`: closes that
    // entry's handle, filed or not, drops the entry, and marks the set of
    // units changed. `before` and `after`, when given, are written as debug
    // text before the first and the second dump.
    void RemoveDevicePath(const std::string& path, const char* before = nullptr, const char* after = nullptr);
    // Closes one handle: a filed one through CloseDevice, an unfiled one
    // directly (nothing else owns it); kNoHandle is left alone.
    void CloseOneHandle(HANDLE handle);
    // The handle is mMainHandle or an entry of mBrioHandleList; never kNoHandle.
    bool IsFiled(HANDLE handle) const;

    std::list<handleMapStruct> mHandleMap;
    bool needUpdate = false;
    bool mDevicePresent = false;
    int mOpenMode;
};

// Opens the index-th present interface of the class with one try; the handle
// or kNoHandle. `error` becomes 0, 8 when the detail buffer cannot be had, or
// the last error of the step that failed.
HANDLE OpenDeviceInterfaceByIndex(const win32::GUID& interfaceClass, uint32_t index, win32::DWORD* error);

} // namespace client
