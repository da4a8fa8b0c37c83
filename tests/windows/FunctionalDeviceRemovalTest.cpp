// Removal of the functional device: orderly, and after the unit vanished
// with a handle still open; both leave nothing behind.
#include "tests/windows/driver/DriverMachine.h"

#include "busdriver/windows/TarroDeviceInterface.h"

#include "platform/kernel/DeviceInterfaces.h"
#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Memory.h"
#include "platform/kernel/ProcessTable.h"
#include "platform/kernel/WorkQueue.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using wintest::DriverMachine;

using wintest::kMainGuid;
using wintest::kBrioGuid;

// A main and an expansion unit are both plugged. Removing the expansion first must leave the main
// unit's notification and interface in place.
TEST(FunctionalDeviceRemoval, OrderlyRemovalOfStreamingUnitsGivesEverythingBack)
{
    sim::Unit main(sim::MainUnitIdentity(kMainGuid));
    sim::Unit brio(sim::ExpansionUnitIdentity(kBrioGuid));
    DriverMachine dm;
    ASSERT_NE(dm.mMachine.PlugUnit(main), nullptr);
    ASSERT_NE(dm.mMachine.PlugUnit(brio), nullptr);
    windows::VexaDevice* expansion = dm.Device(brio);
    ASSERT_NE(expansion, nullptr);
    // The expansion unit is the second device to start, so it gets the second system device name.
    EXPECT_EQ(expansion->SystemDeviceObject()->Name(), u"TarroDevice1");
    // An expansion unit streams MIDI alone.
    EXPECT_TRUE(expansion->IsMidiRunning());
    EXPECT_FALSE(expansion->IsAudioRunning());
    // Runs 8000 clock cycles so the main unit's audio is running before any removal.
    dm.mMachine.Clock().RunFor(8000);
    EXPECT_TRUE(dm.Device(main)->IsAudioRunning());

    kernel::DeviceObject* physical = dm.mMachine.UnitDevice(brio);
    ASSERT_EQ(dm.mMachine.RemoveUnit(brio), kernel::STATUS_SUCCESS);
    // One bus-reset notification and one enabled interface remain, both belonging to the main
    // unit.
    EXPECT_EQ(dm.mMachine.BusDriver().ResetNotifications().Count(), 1u);
    EXPECT_EQ(dm.mMachine.Kernel().GetDeviceInterfaces().Enabled(windows::GUID_TarroDeviceInterface, nullptr).size(), 1u);
    (void)physical;
    ASSERT_EQ(dm.mMachine.RemoveUnit(main), kernel::STATUS_SUCCESS);
    // With both units gone, no notification or range registration is left and the driver owns no
    // devices.
    EXPECT_EQ(dm.mMachine.BusDriver().ResetNotifications().Count(), 0u);
    EXPECT_EQ(dm.mMachine.BusDriver().Ranges().Count(), 0u);
    EXPECT_TRUE(dm.mDriver->Devices().empty());
    EXPECT_TRUE(dm.UnloadBalanced());
}

// A surprise removal while a process holds the device open: the removal is held back until the
// handle closes.
TEST(FunctionalDeviceRemoval, AVanishedUnitWithAnOpenHandleIsRemovedWhenTheHandleCloses)
{
    sim::Unit unit(sim::MainUnitIdentity(kMainGuid));
    DriverMachine dm;
    kernel::DeviceObject* physical = dm.mMachine.PlugUnit(unit);
    windows::VexaDevice* device = dm.Device(unit);
    ASSERT_NE(device, nullptr);
    dm.mMachine.Clock().RunFor(8000);
    kernel::Process* process = dm.mMachine.Kernel().GetProcesses().Create();
    kernel::HANDLE handle = 0;
    ASSERT_EQ(process->OpenDevice(device->DeviceInterfaceLink(), &handle), kernel::STATUS_SUCCESS);

    dm.mMachine.UnplugUnit(unit);
    // Unplugging queues work, and running that work delivers the surprise removal.
    dm.mMachine.RunWorkItems();
    EXPECT_EQ(dm.mMachine.Kernel().GetPnp().StateOf(physical), kernel::PnpState::SurpriseRemoved);
    EXPECT_FALSE(device->IsUnitReachable());
    // The interface is disabled at surprise removal even though the device stays attached.
    EXPECT_TRUE(dm.mMachine.Kernel().GetDeviceInterfaces().Enabled(windows::GUID_TarroDeviceInterface, physical).empty());
    EXPECT_NE(physical->AttachedDevice, nullptr); // the device waits for its handle

    // Closing the last handle finishes the removal: the physical device's state returns to Unknown
    // and the functional device detaches.
    EXPECT_EQ(process->CloseHandle(handle), kernel::STATUS_SUCCESS);
    EXPECT_EQ(dm.mMachine.Kernel().GetPnp().StateOf(physical), kernel::PnpState::Unknown);
    EXPECT_EQ(physical->AttachedDevice, nullptr);
    EXPECT_EQ(dm.mMachine.BusDriver().ResetNotifications().Count(), 0u);
    // The process ends before unload, so it holds nothing when the balance is checked.
    dm.mMachine.Kernel().GetProcesses().End(process);
    EXPECT_TRUE(dm.UnloadBalanced());
}

TEST(FunctionalDeviceRemoval, RemovalWaitsForAQueuedBusResetItem)
{
    sim::Unit unit(sim::MainUnitIdentity(kMainGuid));
    DriverMachine dm;
    ASSERT_NE(dm.mMachine.PlugUnit(unit), nullptr);
    // Drains the work queued during the start, so the single pending item below is the bus
    // reset's.
    dm.mMachine.RunWorkItems();
    windows::VexaDevice* device = dm.Device(unit);
    const int32_t holds = device->GetRemoveLock().Outstanding(); // the lists in flight
    // A bus reset queues one work item for the device, and that item holds the remove lock once
    // more until it runs.
    dm.mMachine.BusReset();
    ASSERT_EQ(device->BusResetsPending(), 1);
    ASSERT_EQ(dm.mMachine.Kernel().GetWorkQueue().Pending(), 1u);
    EXPECT_EQ(device->GetRemoveLock().Outstanding(), holds + 1);

    // The lists in flight and the item write into the packet memory: it goes
    // only once every hold is released.
    std::vector<int32_t> holdsAtFree;
    // Records the remove lock's outstanding count at each contiguous-memory free made during
    // removal.
    dm.mMachine.Kernel().GetMemory().ObserveContiguousFrees(
        [&](void*) { holdsAtFree.push_back(device->GetRemoveLock().Outstanding()); });
    ASSERT_EQ(dm.mMachine.RemoveUnit(unit), kernel::STATUS_SUCCESS);
    // The observer is cleared right after removal because its lambda reads device, which must not
    // be touched once the device is gone.
    dm.mMachine.Kernel().GetMemory().ObserveContiguousFrees({});
    // There are two frees, both made at zero holds. The removal therefore waited for the queued
    // item, and the empty queue confirms that item ran.
    EXPECT_EQ(holdsAtFree, std::vector<int32_t>(2, 0)) << "both packet memory blocks, with no hold left";
    EXPECT_EQ(dm.mMachine.Kernel().GetWorkQueue().Pending(), 0u);
    EXPECT_TRUE(dm.UnloadBalanced());
}

} // namespace
