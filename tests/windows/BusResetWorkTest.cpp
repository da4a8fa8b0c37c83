// Bus resets and stream reinitialisation reach the functional device as work
// items: one item at a time, passes until the count it saw holds, and one
// reinitialisation however many completions ask for it.
#include "tests/windows/driver/DriverMachine.h"

#include "platform/kernel/Irql.h"
#include "platform/kernel/WorkQueue.h"

#include <gtest/gtest.h>

namespace {

using wintest::CountOf;
using wintest::DriverMachine;
using wintest::kMainGuid;
using wintest::kNodeRead;

class BusResetWork : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(dm.mMachine.PlugUnit(unit), nullptr);
        dm.mMachine.RunWorkItems();
        device = dm.Device(unit);
        ASSERT_NE(device, nullptr);
        dm.TakeLog(*device);
    }
    kernel::WorkQueue& Queue() { return dm.mMachine.Kernel().GetWorkQueue(); }
    static void Observe(void* context)
    {
        auto* test = static_cast<BusResetWork*>(context);
        test->mObserved.emplace_back(test->device->BusResetsPending(), test->Queue().Pending());
    }
    std::vector<std::pair<int32_t, size_t>> mObserved;

    sim::Unit unit{sim::MainUnitIdentity(kMainGuid)};
    DriverMachine dm;
    windows::VexaDevice* device = nullptr;
};

TEST_F(BusResetWork, ResetsBeforeTheItemRunsMakeOneItemAndOnePass)
{
    for (int i = 0; i < 3; ++i) {
        dm.mMachine.BusReset();
    }
    EXPECT_EQ(device->BusResetsPending(), 3);
    EXPECT_EQ(Queue().Pending(), 1u);

    EXPECT_EQ(dm.mMachine.RunWorkItems(), 1u);
    EXPECT_EQ(device->BusResetsPending(), 0);
    EXPECT_EQ(CountOf(dm.TakeLog(*device), kNodeRead), 1u);
    EXPECT_EQ(device->GenerationNumber(), dm.mMachine.Bus().Generation());
    EXPECT_TRUE(device->IsAudioRunning()); // the buffer size applied again restarts it
}

TEST_F(BusResetWork, AResetDuringAPassMakesExactlyOneMorePass)
{
    // Runs after the device's routine on every reset: what it left behind.
    dm.mMachine.BusDriver().ResetNotifications().Register(Observe, this, nullptr);

    dm.mMachine.BusReset();
    // The pass's node read meets a new number, which comes with a reset.
    const uint16_t other = uint16_t(device->NodeNumber() == 5 ? 6 : 5);
    dm.mMachine.Bus().ScriptNodeNumberReads(&unit, {other});
    EXPECT_EQ(dm.mMachine.RunWorkItems(), 1u);

    using Observed = std::vector<std::pair<int32_t, size_t>>;
    EXPECT_EQ(mObserved, (Observed{{1, 1}, {2, 0}})); // the second reset queued nothing
    EXPECT_EQ(device->BusResetsPending(), 0);
    EXPECT_EQ(CountOf(dm.TakeLog(*device), kNodeRead), 2u);
    EXPECT_EQ(device->NodeNumber(), other);
    EXPECT_EQ(device->GenerationNumber(), dm.mMachine.Bus().Generation());
    dm.mMachine.BusDriver().ResetNotifications().Deregister(Observe, this);
}

TEST_F(BusResetWork, AResetBetweenAStopAndTheNextStartLeavesTheUnitAlone)
{
    ASSERT_EQ(dm.mMachine.StopUnit(unit), kernel::STATUS_SUCCESS);
    dm.TakeLog(*device);
    dm.mMachine.BusReset();
    EXPECT_EQ(dm.mMachine.RunWorkItems(), 1u);
    EXPECT_EQ(device->BusResetsPending(), 0);
    EXPECT_EQ(CountOf(dm.TakeLog(*device), kNodeRead), 0u);
    EXPECT_FALSE(device->IsAudioRunning());
    ASSERT_EQ(dm.mMachine.StartUnit(unit), kernel::STATUS_SUCCESS);
    EXPECT_EQ(device->GenerationNumber(), dm.mMachine.Bus().Generation());
    EXPECT_TRUE(device->IsAudioRunning());
}

TEST_F(BusResetWork, CompletionsAskingTwiceForAReinitialisationQueueOneItem)
{
    {
        kernel::IrqlScope dispatch(kernel::Irql::Dispatch);
        device->SignalForIsocReinitialize();
        device->SignalForIsocReinitialize();
    }
    EXPECT_TRUE(device->ReinitializationQueued());
    EXPECT_EQ(Queue().Pending(), 1u);
    EXPECT_EQ(dm.mMachine.RunWorkItems(), 1u);
    EXPECT_FALSE(device->ReinitializationQueued());
    EXPECT_TRUE(device->IsAudioRunning());
    dm.mMachine.Clock().RunFor(16000);
    EXPECT_TRUE(device->IsAudioRunning());
}

} // namespace
