#pragma once
// The I/O manager: loaded drivers, the device namespace, and the lock that
// keeps device stacks consistent while devices attach and detach.

#include "platform/kernel/DriverObject.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kernel {

class DeviceObject;
class FileObject;
class Kernel;
class Process;

class IoManager {
public:
    explicit IoManager(Kernel& kernel);
    ~IoManager();
    IoManager(const IoManager&) = delete;
    IoManager& operator=(const IoManager&) = delete;

    // Makes the driver object and runs the driver's entry; a failing entry
    // unloads it again (no unload routine runs) and returns nullptr.
    DriverObject* LoadDriver(const std::u16string& name, const std::u16string& registryPath, DriverEntryRoutine entry,
                             NTSTATUS* status = nullptr);
    // Runs the unload routine, then checks what a verifier checks: no device
    // objects left, no pool left charged to the driver (reported per tag).
    void UnloadDriver(DriverObject* driver);

    DeviceObject* FindDevice(const std::u16string& name) const;
    std::recursive_mutex& StackLock() { return mStackLock; }

    // The entries of user-mode requests (what CreateFile, DeviceIoControl and
    // CloseHandle come down to). Each runs in `process`'s context, below
    // DISPATCH_LEVEL, and waits (on the virtual clock) for the driver.
    //
    // Opens an enabled device-interface link (or a device name) with a new file
    // object: create goes to the top of the device's stack with the file object.
    NTSTATUS OpenFile(Process& process, const std::u16string& path, FileObject** file);
    // Buffered codes give the driver a system buffer of exactly max(input,
    // output) bytes of its own; the reply is copied back. A reply longer than
    // the output is a verifier failure and is cut to the output length.
    NTSTATUS DeviceControl(Process& process, FileObject* file, uint32_t code, const void* input, uint32_t inputLength, void* output,
                           uint32_t outputLength, uint32_t* bytesReturned);
    // Cleanup, then close; the caller drops its own reference after.
    void CloseFile(Process& process, FileObject* file);

private:
    friend NTSTATUS IoCreateDevice(class DriverObject* driver, uint32_t extensionSize, const std::u16string& name,
                                   uint32_t deviceType, uint32_t characteristics, bool exclusive, DeviceObject** device);
    friend void IoDeleteDevice(DeviceObject* device);

    NTSTATUS SendFileRequest(Process& process, FileObject* file, uint8_t majorFunction);

    Kernel& mKernel;
    mutable std::recursive_mutex mStackLock;
    std::vector<std::unique_ptr<DriverObject>> mDrivers;
    std::map<std::u16string, DeviceObject*> mNames;
    uint32_t mNextAutomaticName = 1;
};

} // namespace kernel
