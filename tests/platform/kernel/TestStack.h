/*
 * The constructor loads two drivers whose every major function goes through DispatchToHandler. It
 * then creates one device per driver, each with an extension that holds a pointer to the matching
 * TestDevice member, and attaches the upper device on the lower one. A test routes IRPs by setting
 * mLower.handler and mUpper.handler. The destructor undoes these steps in reverse.
 */
#pragma once
// A two-driver device stack for tests: an upper device attached on a lower
// one. Each device's dispatch calls the test's handler for it.

#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/DriverObject.h"
#include "platform/kernel/IoManager.h"
#include "platform/kernel/Kernel.h"

#include <functional>

namespace kerneltest {

using Handler = std::function<kernel::NTSTATUS(kernel::DeviceObject*, kernel::Irp*)>;

struct TestDevice {
    Handler handler;
};

inline kernel::NTSTATUS DispatchToHandler(kernel::DeviceObject* device, kernel::Irp* irp)
{
    // The extension holds one TestDevice pointer, written by Create; the handler is looked up on
    // each dispatch, so a test can change it at any time.
    auto* hook = *static_cast<TestDevice**>(device->DeviceExtension);
    return hook->handler(device, irp);
}

inline kernel::NTSTATUS TestDriverEntry(kernel::DriverObject* driver, const std::u16string&)
{
    // Every major function goes to the same hook, so one handler sees all IRP kinds.
    for (auto& entry : driver->MajorFunction) {
        entry = DispatchToHandler;
    }
    return kernel::STATUS_SUCCESS;
}

class TestStack {
public:
    explicit TestStack(kernel::Kernel& kernel) : mKernel(kernel)
    {
        mLowerDriver = kernel.GetIo().LoadDriver(u"lower", u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\lower", TestDriverEntry);
        mUpperDriver = kernel.GetIo().LoadDriver(u"upper", u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\upper", TestDriverEntry);
        // The extension stores the address of a member, so the TestStack must not be copied or
        // moved while the devices exist.
        mLowerDevice = Create(mLowerDriver, &mLower);
        mUpperDevice = Create(mUpperDriver, &mUpper);
        // The upper device is attached after both devices exist.
        kernel::IoAttachDeviceToDeviceStack(mUpperDevice, mLowerDevice);
    }
    ~TestStack()
    {
        // The upper device is detached first, then each device is deleted, and each driver is
        // unloaded only after its device is gone.
        kernel::IoDetachDevice(mLowerDevice);
        kernel::IoDeleteDevice(mUpperDevice);
        kernel::IoDeleteDevice(mLowerDevice);
        mKernel.GetIo().UnloadDriver(mUpperDriver);
        mKernel.GetIo().UnloadDriver(mLowerDriver);
    }

    kernel::Kernel& mKernel;
    kernel::DriverObject* mLowerDriver;
    kernel::DriverObject* mUpperDriver;
    TestDevice mLower;
    TestDevice mUpper;
    kernel::DeviceObject* mLowerDevice;
    kernel::DeviceObject* mUpperDevice;

private:
    static kernel::DeviceObject* Create(kernel::DriverObject* driver, TestDevice* hook)
    {
        kernel::DeviceObject* device = nullptr;
        // The extension is sized for one pointer.
        kernel::IoCreateDevice(driver, sizeof(TestDevice*), u"", kernel::FILE_DEVICE_UNKNOWN, 0, false, &device);
        *static_cast<TestDevice**>(device->DeviceExtension) = hook;
        // Clears the initializing flag so the device is ready to attach.
        device->Flags &= ~kernel::DO_DEVICE_INITIALIZING;
        return device;
    }
};

} // namespace kerneltest
