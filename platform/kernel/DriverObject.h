#pragma once
// A loaded driver: its dispatch table, AddDevice and unload routines, its
// name and registry path, and the devices it created.

#include "platform/kernel/Irp.h"

#include <string>
#include <vector>

namespace kernel {

class DeviceObject;
class DriverObject;
class Kernel;

using DriverDispatch = NTSTATUS (*)(DeviceObject* device, Irp* irp);
using DriverAddDevice = NTSTATUS (*)(DriverObject* driver, DeviceObject* physicalDevice);
using DriverUnloadRoutine = void (*)(DriverObject* driver);
using DriverEntryRoutine = NTSTATUS (*)(DriverObject* driver, const std::u16string& registryPath);

class DriverObject {
public:
    DriverObject(Kernel& kernel, std::u16string name, std::u16string registryPath);
    DriverObject(const DriverObject&) = delete;
    DriverObject& operator=(const DriverObject&) = delete;

    // Entries a driver leaves empty complete with STATUS_INVALID_DEVICE_REQUEST.
    DriverDispatch MajorFunction[IRP_MJ_MAXIMUM_FUNCTION + 1];
    DriverAddDevice AddDevice = nullptr;
    DriverUnloadRoutine DriverUnload = nullptr;
    // The driver's own driver-wide state.
    void* DriverExtension = nullptr;

    Kernel& GetKernel() const { return mKernel; }
    const std::u16string& DriverName() const { return mName; }
    const std::u16string& RegistryPath() const { return mRegistryPath; }
    std::vector<DeviceObject*> Devices() const;

private:
    friend class IoManager;
    friend NTSTATUS IoCreateDevice(DriverObject*, uint32_t, const std::u16string&, uint32_t, uint32_t, bool, DeviceObject**);
    friend void IoDeleteDevice(DeviceObject*);
    Kernel& mKernel;
    std::u16string mName;
    std::u16string mRegistryPath;
    std::vector<DeviceObject*> mDevices;
};

} // namespace kernel
