#include "tests/windows/support/WinMachine.h"

#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/IoManager.h"

namespace wintest {

namespace {
kernel::NTSTATUS VexaEntry(kernel::DriverObject*, const std::u16string&) { return kernel::STATUS_SUCCESS; }
} // namespace

WinMachine::WinMachine()
{
    mDriverObject = mKernel.GetIo().LoadDriver(u"vexa", mDriver.RegistryPath(), VexaEntry);
    mScope = std::make_unique<kernel::DriverScope>(mDriverObject);
    kernel::IoCreateDevice(mDriverObject, 0, u"TarroDevice0", kernel::FILE_DEVICE_UNKNOWN, 0, false,
                           &mFunctionalDeviceObject);
}

WinMachine::~WinMachine()
{
    mDevice.reset();
    kernel::IoDeleteDevice(mFunctionalDeviceObject);
    mScope.reset();
    mKernel.GetIo().UnloadDriver(mDriverObject);
}

TestVexaDevice& WinMachine::Device()
{
    if (!mDevice) {
        mDevice = std::make_unique<TestVexaDevice>(mDriver, mFunctionalDeviceObject, mLowerDevice);
    }
    return *mDevice;
}

} // namespace wintest
