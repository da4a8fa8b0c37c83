#pragma once
// What a user-mode process asks of the machine's kernel, one call per system
// service that the user-mode calls come down to. In-process for tests and the
// rig; a transport to a machine in another process fits behind the same calls.
// Paths are kernel links ("\??\..."); time-outs are milliseconds.

#include "platform/kernel/Guid.h"
#include "platform/kernel/Process.h"
#include "platform/kernel/Status.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace win32 {

class Transport {
public:
    virtual ~Transport() = default;

    virtual uint32_t ProcessId() const = 0;
    virtual bool Is32Bit() const = 0;
    // Ends the process: the kernel closes what it still holds. Every later
    // call fails with STATUS_INVALID_HANDLE.
    virtual void Exit() = 0;

    virtual kernel::NTSTATUS EnabledInterfaces(const kernel::GUID& interfaceClass, std::vector<std::u16string>* links) = 0;
    // An enabled link by any spelling: its class and the kernel's own spelling.
    virtual kernel::NTSTATUS FindInterface(const std::u16string& link, kernel::GUID* interfaceClass, std::u16string* canonical) = 0;
    // Arrival (true) and removal (false) of the class's links, told on the
    // thread that enables or disables one, until unwatched or the process
    // ends. 0 when the process has ended.
    using InterfaceWatch = std::function<void(bool arrival, const std::u16string& link)>;
    virtual uint64_t WatchInterfaces(const kernel::GUID& interfaceClass, InterfaceWatch watch) = 0;
    virtual void UnwatchInterfaces(uint64_t watch) = 0;
    virtual kernel::NTSTATUS Open(const std::u16string& link, kernel::HANDLE* handle) = 0;
    virtual kernel::NTSTATUS DeviceControl(kernel::HANDLE handle, uint32_t code, const void* input, uint32_t inputLength,
                                           void* output, uint32_t outputLength, uint32_t* bytesReturned) = 0;
    virtual kernel::NTSTATUS Close(kernel::HANDLE handle) = 0;

    virtual kernel::NTSTATUS CreateEvent(bool manualReset, bool initialState, kernel::HANDLE* handle) = 0;
    virtual kernel::NTSTATUS SetEvent(kernel::HANDLE handle) = 0;
    virtual kernel::NTSTATUS ResetEvent(kernel::HANDLE handle) = 0;
    // STATUS_SUCCESS when signalled, STATUS_TIMEOUT when the time ran out first;
    // no time-out waits for ever.
    virtual kernel::NTSTATUS Wait(kernel::HANDLE handle, std::optional<uint32_t> milliseconds) = 0;
    virtual void Delay(uint32_t milliseconds) = 0;

    // The registry, by the kernel's paths ("\Registry\Machine\..."), relative
    // to an open key when `root` is one (0 otherwise). Keys the process leaves
    // open are closed when it ends.
    virtual kernel::NTSTATUS OpenKey(kernel::HANDLE root, const std::u16string& path, bool create, kernel::HANDLE* key,
                                     bool* created) = 0;
    // The value's type and data.
    virtual kernel::NTSTATUS QueryValue(kernel::HANDLE key, const std::u16string& name, uint32_t* type,
                                        std::vector<uint8_t>* data) = 0;
    virtual kernel::NTSTATUS SetValue(kernel::HANDLE key, const std::u16string& name, uint32_t type, const void* data,
                                      uint32_t length) = 0;
    virtual kernel::NTSTATUS CloseKey(kernel::HANDLE key) = 0;
};

} // namespace win32
