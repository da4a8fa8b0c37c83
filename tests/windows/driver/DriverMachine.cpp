/*
 * Loads the bus driver onto a simulated machine and gives tests access to the functional device it
 * creates on each plugged unit. The verifier capture is constructed before the machine, so the
 * destructor can unload the driver and still collect verifier messages. Any verifier message fails
 * the test.
 */
#include "tests/windows/driver/DriverMachine.h"

#include "busdriver/windows/DriverEntry.h"

#include "platform/kernel/DeviceObject.h"

#include <gtest/gtest.h>

namespace wintest {

machine::DriverSpec VexaDriverSpec()
{
    return {windows::kDriverName, kServicePath, windows::VexaDriverEntry, {ieee1394::kUnitHardwareId}};
}

DriverMachine::DriverMachine(const std::filesystem::path& registryFolder) : mMachine(registryFolder)
{
    mDriver = mMachine.LoadDriver(VexaDriverSpec());
}

DriverMachine::~DriverMachine()
{
    // Unload runs first so that failures raised during teardown are captured before the messages
    // are checked.
    mMachine.Unload();
    EXPECT_EQ(mVerifier.mMessages, std::vector<std::string>{});
}

windows::VexaDevice* DriverMachine::Device(const sim::Unit& unit) const
{
    kernel::DeviceObject* physical = mMachine.UnitDevice(unit);
    // The device attached above the unit's physical object is the bus driver's functional device
    // object.
    kernel::DeviceObject* top = physical != nullptr ? physical->AttachedDevice : nullptr;
    if (top == nullptr || top->DeviceExtension == nullptr) {
        return nullptr;
    }
    // The extension's first word holds a DeviceDispatchTarget pointer; dynamic_cast gives null
    // when the target is not a VexaDevice.
    return dynamic_cast<windows::VexaDevice*>(*static_cast<windows::DeviceDispatchTarget**>(top->DeviceExtension));
}

std::string DriverMachine::TakeLog(windows::VexaDevice& device)
{
    std::string text(core::LogRing::kSize, '\0');
    // Read returns the number of bytes it copied, so resize trims the unused zero tail.
    text.resize(device.Log().Read(reinterpret_cast<uint8_t*>(text.data()), core::LogRing::kSize));
    return text;
}

bool DriverMachine::UnloadBalanced()
{
    bool balanced = true;
    // With no drivers left to report, the loop never runs and the result stays true.
    for (const machine::DriverBalance& balance : mMachine.Unload()) {
        balanced = balanced && balance.Balanced();
    }
    return balanced;
}

} // namespace wintest
