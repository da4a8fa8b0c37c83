#pragma once
// A whole machine of the kind `WholeMachine` with a main and an expansion unit
// for a test to plug. Whatever the test left plugged goes in the tear-down,
// which fails the test unless every pool tag balances once the drivers unload.

#include "tests/windows/driver/DriverMachine.h"

#include "sim/Unit.h"

#include <gtest/gtest.h>

namespace wintest {

template <class WholeMachine>
class UnitsOnTheMachine : public ::testing::Test {
protected:
    void TearDown() override
    {
        mDm.mMachine.UnplugUnit(mExpansionUnit);
        mDm.mMachine.UnplugUnit(mMainUnit);
        EXPECT_TRUE(mDm.UnloadBalanced());
    }

    // Declared first: the units outlive the machine.
    sim::Unit mMainUnit{sim::MainUnitIdentity(kMainGuid)};
    sim::Unit mExpansionUnit{sim::ExpansionUnitIdentity(kExpansionGuid)};
    WholeMachine mDm;
};

} // namespace wintest
