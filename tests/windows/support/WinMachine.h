#pragma once
// The smallest machine the Windows layer runs on: the virtual clock, the bus
// with one unit, the kernel, the 1394 bus driver with the unit's device
// object, and the bus driver loaded as a driver whose functional device
// object sits on the unit's, as it does after AddDevice. Everything the
// device allocates is charged to that driver, so unloading it reports every
// leak.

#include "tests/windows/support/TestVexaDevice.h"

#include "platform/ieee1394/BusDriver.h"
#include "platform/kernel/DriverObject.h"
#include "platform/kernel/DriverScope.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Pool.h"
#include "sim/Bus.h"
#include "sim/Unit.h"
#include "sim/VirtualClock.h"

#include <memory>
#include <string>

namespace wintest {

inline constexpr kernel::PoolTag kTagWdm = kernel::PoolTagOf("Wdm ");

class WinMachine {
public:
    explicit WinMachine(const sim::UnitIdentity& identity = sim::MainUnitIdentity(0x0001F20012345678ull));
    ~WinMachine();
    WinMachine(const WinMachine&) = delete;
    WinMachine& operator=(const WinMachine&) = delete;

    TestVexaDevice& Device() { return *mDevice; }
    // The device made reachable as the device start makes it.
    TestVexaDevice& StartedDevice();
    void DestroyDevice() { mDevice.reset(); }
    // Blocks of `tag` still held.
    uint64_t Held(kernel::PoolTag tag) const { return mKernel.GetPool().Usage(tag).outstandingBlocks; }
    // Everything the device's log holds, read out.
    std::string TakeLog();

    sim::VirtualClock mClock;
    sim::Bus mBus{mClock};
    sim::Unit mUnit;
    kernel::Kernel mKernel{mClock};
    ieee1394::BusDriver mBusDriver{mKernel, mBus};
    kernel::DeviceObject* mUnitDevice = nullptr;
    kernel::DriverObject* mDriverObject = nullptr;
    kernel::DeviceObject* mFunctionalDeviceObject = nullptr;
    windows::WinDriverContext mDriver{u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\vexa"};

private:
    std::unique_ptr<kernel::DriverScope> mScope;
    std::unique_ptr<TestVexaDevice> mDevice;
};

} // namespace wintest
