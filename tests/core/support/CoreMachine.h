#pragma once
// A bus with units and one driver whose devices run on the test platform:
// the smallest machine on which the device core does its work end to end.

#include "tests/core/support/TestDriverContext.h"
#include "tests/core/support/TestPlatformDevice.h"

#include "sim/Bus.h"
#include "sim/HostNode.h"
#include "sim/Unit.h"
#include "sim/VirtualClock.h"

#include <memory>
#include <vector>

namespace coretest {

class CoreMachine {
public:
    CoreMachine() = default;
    CoreMachine(const CoreMachine&) = delete;
    CoreMachine& operator=(const CoreMachine&) = delete;

    // A unit attached to the bus, and the device the driver creates for it.
    TestPlatformDevice& AddUnit(const sim::UnitIdentity& identity);
    TestPlatformDevice& AddMainUnit(uint64_t guid = 0x0001F20000000001ull);
    TestPlatformDevice& AddExpansionUnit(uint64_t guid);
    // The host's own node, for a machine whose units write MIDI and status
    // into the host; attached before any unit, it is node 0.
    sim::HostNode& AddHost();

    sim::VirtualClock mClock;
    sim::Bus mBus{mClock};
    TestDriverContext mDriver;
    SettingsStore mStore;
    std::unique_ptr<sim::HostNode> mHost;
    std::vector<std::unique_ptr<sim::Unit>> mUnits;
    std::vector<std::unique_ptr<TestPlatformDevice>> mDevices; // destroyed before the units
};

} // namespace coretest
