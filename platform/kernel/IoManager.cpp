/*
 * Keeps the loaded drivers and the device-name map under one recursive stack lock, loads a driver
 * by running its entry inside a DriverScope, and unloads one by running its unload routine,
 * checking for devices and pool it left behind, then dropping its devices and the driver object.
 */
#include "platform/kernel/IoManager.h"

#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/DriverScope.h"
#include "platform/kernel/Irql.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/NarrowText.h"
#include "platform/kernel/Pool.h"

#include <algorithm>

namespace kernel {

IoManager::IoManager(Kernel& kernel) : mKernel(kernel) {}

IoManager::~IoManager()
{
    // Whatever a test left loaded goes without its unload routine or checks.
    for (auto& driver : mDrivers) {
        for (DeviceObject* device : driver->mDevices) {
            device->mDeleted = true;
            ObDereferenceObject(device);
        }
    }
}

DriverObject* IoManager::LoadDriver(const std::u16string& name, const std::u16string& registryPath, DriverEntryRoutine entry,
                                    NTSTATUS* status)
{
    AssertBelowDispatch("loading a driver");
    auto driver = std::make_unique<DriverObject>(mKernel, name, registryPath);
    DriverObject* raw = driver.get();
    {
        std::lock_guard guard(mStackLock);
        // Listed before the entry runs, so that the failure path's UnloadDriver can find it in the
        // list and remove it.
        mDrivers.push_back(std::move(driver));
    }
    NTSTATUS result;
    {
        DriverScope scope(raw);
        result = entry(raw, registryPath);
    }
    if (status != nullptr) {
        *status = result;
    }
    if (!NT_SUCCESS(result)) {
        // Cleared so a failing driver's unload routine does not run; the device and leak checks in
        // UnloadDriver still do.
        raw->DriverUnload = nullptr;
        UnloadDriver(raw);
        return nullptr;
    }
    return raw;
}

void IoManager::UnloadDriver(DriverObject* driver)
{
    AssertBelowDispatch("unloading a driver");
    if (driver->DriverUnload != nullptr) {
        DriverScope scope(driver);
        driver->DriverUnload(driver);
    }
    const std::string name = Narrow(driver->DriverName());
    const size_t devices = driver->Devices().size();
    if (devices != 0) {
        VerifierFailure("driver " + name + " unloaded with " + std::to_string(devices) + " device objects not deleted");
    }
    mKernel.GetPool().ReportLeaks(driver, name);

    // Declared outside the locked block, so the driver object is destroyed only when the function
    // returns, after the stack lock is released.
    std::unique_ptr<DriverObject> gone;
    {
        std::lock_guard guard(mStackLock);
        auto found = std::find_if(mDrivers.begin(), mDrivers.end(), [driver](const auto& d) { return d.get() == driver; });
        if (found == mDrivers.end()) {
            // A driver not in the list is left alone after the checks above.
            return;
        }
        gone = std::move(*found);
        mDrivers.erase(found);
        for (DeviceObject* device : gone->mDevices) {
            // Devices still listed after the verifier report are torn down here: their names leave
            // the namespace, and the list's reference goes.
            mNames.erase(device->Name());
            device->mDeleted = true;
            ObDereferenceObject(device);
        }
        gone->mDevices.clear();
    }
}

DeviceObject* IoManager::FindDevice(const std::u16string& name) const
{
    std::lock_guard guard(mStackLock);
    auto found = mNames.find(name);
    return found == mNames.end() ? nullptr : found->second;
}

} // namespace kernel
