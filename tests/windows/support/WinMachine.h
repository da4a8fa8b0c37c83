#pragma once
// The smallest machine the Windows layer runs on: a kernel on the virtual
// clock, the bus driver loaded as a driver with its functional device
// object, and one test device. Everything the device allocates is charged to
// the driver, so unloading it reports every leak.

#include "tests/windows/support/TestVexaDevice.h"

#include "platform/kernel/DriverObject.h"
#include "platform/kernel/DriverScope.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Pool.h"
#include "sim/VirtualClock.h"

#include <memory>

namespace wintest {

inline constexpr kernel::PoolTag kTagWdm = kernel::PoolTagOf("Wdm ");

class WinMachine {
public:
    WinMachine();
    ~WinMachine();
    WinMachine(const WinMachine&) = delete;
    WinMachine& operator=(const WinMachine&) = delete;

    // The device, made on first use (so a test can set up the lower device first).
    TestVexaDevice& Device();
    void DestroyDevice() { mDevice.reset(); }
    // Blocks of `tag` still held.
    uint64_t Outstanding(kernel::PoolTag tag) const { return mKernel.GetPool().Usage(tag).outstandingBlocks; }

    sim::VirtualClock mClock;
    kernel::Kernel mKernel{mClock};
    kernel::DriverObject* mDriverObject = nullptr;
    kernel::DeviceObject* mFunctionalDeviceObject = nullptr;
    kernel::DeviceObject* mLowerDevice = nullptr;
    windows::WinDriverContext mDriver{u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\vexa"};

private:
    std::unique_ptr<kernel::DriverScope> mScope;
    std::unique_ptr<TestVexaDevice> mDevice;
};

} // namespace wintest
