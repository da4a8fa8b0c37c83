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
class Kernel;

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

private:
    friend NTSTATUS IoCreateDevice(class DriverObject* driver, uint32_t extensionSize, const std::u16string& name,
                                   uint32_t deviceType, uint32_t characteristics, bool exclusive, DeviceObject** device);
    friend void IoDeleteDevice(DeviceObject* device);

    Kernel& mKernel;
    mutable std::recursive_mutex mStackLock;
    std::vector<std::unique_ptr<DriverObject>> mDrivers;
    std::map<std::u16string, DeviceObject*> mNames;
    uint32_t mNextAutomaticName = 1;
};

} // namespace kernel
