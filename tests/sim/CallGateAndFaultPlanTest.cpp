/*
 * Checks that a closed call gate turns away new entries even when it was closed from inside a
 * call, and that a fault plan hands out each kind's armed fault a set number of times, or without
 * end, until it is cleared.
 */
#include "sim/CallGate.h"
#include "sim/FaultPlan.h"

#include <gtest/gtest.h>

TEST(CallGate, ClosedGateAdmitsNoCallAndTheCloserMayBeInside)
{
    sim::CallGate gate;
    {
        sim::CallGateEntry entry(gate);
        ASSERT_TRUE(entry);
        gate.Close(); // from inside its own call: returns at once
    }
    EXPECT_TRUE(gate.IsClosed());
    EXPECT_FALSE(sim::CallGateEntry(gate));
}

TEST(FaultPlan, ArmedFaultsAreUsedUpInOrderPerKind)
{
    sim::FaultPlan<int> plan;
    plan.Arm(1, sim::FaultMode::Fail, 2);
    plan.Arm(2, sim::FaultMode::Lose, sim::FaultPlan<int>::kEvery);
    // Armed with a count of 2, kind 1 yields Fail twice and then nothing.
    const std::optional<sim::FaultMode> expected1[] = {sim::FaultMode::Fail, sim::FaultMode::Fail, std::nullopt};
    for (const auto& fault : expected1) {
        EXPECT_EQ(plan.Take(1), fault);
    }
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(plan.Take(2), sim::FaultMode::Lose);
    }
    EXPECT_EQ(plan.Take(3), std::nullopt);
    plan.Clear(2);
    EXPECT_EQ(plan.Take(2), std::nullopt);
}
