/*
 * Builds the machine piece by piece. Each unit is owned by mUnits, attached to the bus and given a
 * pointer back to it, then paired with a device that shares the machine's driver, bus and settings
 * store.
 */
#include "tests/core/support/CoreMachine.h"

namespace coretest {

TestPlatformDevice& CoreMachine::AddUnit(const sim::UnitIdentity& identity)
{
    // The unit is attached and connected before its device is created, so the device starts with a
    // live bus.
    mUnits.push_back(std::make_unique<sim::Unit>(identity));
    mBus.Attach(mUnits.back().get());
    mUnits.back()->ConnectBus(&mBus);
    mDevices.push_back(std::make_unique<TestPlatformDevice>(mDriver, mBus, *mUnits.back(), mStore));
    return *mDevices.back();
}

TestPlatformDevice& CoreMachine::AddMainUnit(uint64_t guid) { return AddUnit(sim::MainUnitIdentity(guid)); }

TestPlatformDevice& CoreMachine::AddExpansionUnit(uint64_t guid) { return AddUnit(sim::ExpansionUnitIdentity(guid)); }

sim::HostNode& CoreMachine::AddHost()
{
    // A later call replaces the held host node with a new one.
    mHost = std::make_unique<sim::HostNode>(0x0001F2FFFFFF0000ull);
    mBus.Attach(mHost.get());
    return *mHost;
}

} // namespace coretest
