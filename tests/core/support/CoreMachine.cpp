#include "tests/core/support/CoreMachine.h"

namespace coretest {

TestPlatformDevice& CoreMachine::AddUnit(const sim::UnitIdentity& identity)
{
    mUnits.push_back(std::make_unique<sim::Unit>(identity));
    mBus.Attach(mUnits.back().get());
    mDevices.push_back(std::make_unique<TestPlatformDevice>(mDriver, mBus, *mUnits.back(), mStore));
    return *mDevices.back();
}

TestPlatformDevice& CoreMachine::AddMainUnit(uint64_t guid) { return AddUnit(sim::MainUnitIdentity(guid)); }

TestPlatformDevice& CoreMachine::AddExpansionUnit(uint64_t guid) { return AddUnit(sim::ExpansionUnitIdentity(guid)); }

} // namespace coretest
