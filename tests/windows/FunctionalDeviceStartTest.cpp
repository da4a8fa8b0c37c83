// The functional device brought up by Plug and Play on a whole machine: the
// start's steps in order, its failure at the first, the wait for a stable
// node number, and a stop followed by a start of the same device.
#include "tests/windows/driver/DriverMachine.h"

#include "busdriver/windows/TarroDeviceInterface.h"
#include "busdriver/windows/VexaDriver.h"

#include "platform/kernel/DeviceInterfaces.h"
#include "platform/kernel/DeviceObject.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using wintest::CountOf;
using wintest::DriverMachine;
using wintest::kMainGuid;
using wintest::kNodeRead;

// Counts enabled Tarro interfaces on the unit's physical device: 1 after a successful start, 0
// when the start failed.
size_t EnabledInterfaces(DriverMachine& dm, const sim::Unit& unit)
{
    return dm.mMachine.Kernel().GetDeviceInterfaces().Enabled(windows::GUID_TarroDeviceInterface, dm.mMachine.UnitDevice(unit)).size();
}

TEST(FunctionalDeviceStart, RegistersThenReadsTheNodeThenPlugsInThenStreams)
{
    sim::Unit unit(sim::MainUnitIdentity(kMainGuid));
    DriverMachine dm;
    ASSERT_NE(dm.mMachine.PlugUnit(unit), nullptr);
    ASSERT_EQ(dm.mMachine.StateOf(unit), kernel::PnpState::Started);
    windows::VexaDevice* device = dm.Device(unit);
    ASSERT_NE(device, nullptr);

    // The first functional device to start gets the name with index 0.
    EXPECT_EQ(device->SystemDeviceObject()->Name(), u"TarroDevice0");
    EXPECT_EQ(device->GetLowerDevice(), dm.mMachine.UnitDevice(unit));
    // Exactly one reset notification is registered for this start.
    EXPECT_EQ(dm.mMachine.BusDriver().ResetNotifications().Count(), 1u);
    EXPECT_NE(device->InputPacketMemory(), nullptr);
    EXPECT_NE(device->OutputPacketMemory(), nullptr);
    EXPECT_TRUE(device->IsPlugged());
    EXPECT_TRUE(device->IsStarted());
    EXPECT_EQ(device->EnableFlags(), 3u);
    EXPECT_TRUE(device->IsAudioRunning());
    EXPECT_TRUE(device->IsMidiRunning());
    EXPECT_EQ(EnabledInterfaces(dm, unit), 1u);

    // Positions in the log prove the order: the node read comes before plug-in, and plug-in comes
    // before MIDI starts.
    const std::string log = dm.TakeLog(*device);
    const size_t read = log.find(kNodeRead);
    const size_t plugIn = log.find("VexaDeviceHandlePlugIn");
    const size_t midi = log.find("MIDI Started");
    ASSERT_NE(read, std::string::npos);
    ASSERT_NE(plugIn, std::string::npos);
    ASSERT_NE(midi, std::string::npos);
    EXPECT_LT(read, plugIn);
    EXPECT_LT(plugIn, midi);
}

TEST(FunctionalDeviceStart, AFailedBusResetRegistrationFailsTheStartBeforeAnythingIsSetUp)
{
    sim::Unit unit(sim::MainUnitIdentity(kMainGuid));
    DriverMachine dm;
    // Arming the fault makes the bus driver fail the bus-reset notification request, which is the
    // first step of the start.
    dm.mMachine.BusDriver().Faults().Arm(ieee1394::IrbFunction::BusResetNotification);
    // PlugUnit still returns the physical device; the failure shows only in the Plug and Play
    // state.
    ASSERT_NE(dm.mMachine.PlugUnit(unit), nullptr);
    EXPECT_EQ(dm.mMachine.StateOf(unit), kernel::PnpState::Failed);
    windows::VexaDevice* device = dm.Device(unit);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->InputPacketMemory(), nullptr);
    EXPECT_EQ(device->OutputPacketMemory(), nullptr);
    EXPECT_FALSE(device->IsPlugged());
    EXPECT_FALSE(device->IsStarted());
    EXPECT_EQ(dm.mMachine.BusDriver().ResetNotifications().Count(), 0u);
    // No node read was logged, so the start stopped before it reached the node.
    EXPECT_EQ(CountOf(dm.TakeLog(*device), kNodeRead), 0u);
    EXPECT_EQ(EnabledInterfaces(dm, unit), 0u);
    // Removal of the device that never started gives back what it has.
    EXPECT_TRUE(dm.UnloadBalanced());
}

TEST(FunctionalDeviceStart, TheNodeNumberIsReadAgainEvery750MsUntilTwoReadsAgreeAtMostSixTimes)
{
    // reads lists the node numbers the bus reports, in order; waits is the number of pauses
    // expected between reads.
    struct Case {
        const char* name;
        std::vector<uint16_t> reads;
        uint32_t waits;
    };
    // Trace for "moves once": read 3, wait, read 5 (differs), wait, read 5 (agrees), giving two
    // waits, three reads and node 5. For "never settles" the start stops after six waits and takes
    // the seventh read, 7.
    const Case cases[] = {
        {"steady", {4, 4}, 1},
        {"moves once", {3, 5, 5}, 2},
        {"moves four times", {2, 3, 4, 5, 6, 6}, 5},
        {"never settles", {1, 2, 3, 4, 5, 6, 7}, 6},
    };
    for (const Case& c : cases) {
        sim::Unit unit(sim::MainUnitIdentity(kMainGuid));
        DriverMachine dm;
        dm.mMachine.Bus().ScriptNodeNumberReads(&unit, c.reads);
        const sim::Cycles before = dm.mMachine.Clock().Now();
        ASSERT_NE(dm.mMachine.PlugUnit(unit), nullptr) << c.name;
        const sim::Cycles elapsed = dm.mMachine.Clock().Now() - before;
        windows::VexaDevice* device = dm.Device(unit);
        ASSERT_NE(device, nullptr) << c.name;

        const std::string log = dm.TakeLog(*device);
        // Only reads logged before plug-in are counted.
        const std::string beforePlugIn = log.substr(0, log.find("VexaDeviceHandlePlugIn"));
        EXPECT_EQ(CountOf(beforePlugIn, kNodeRead), c.waits + 1) << c.name;
        // Each wait is counted as 6000 clock cycles, so the elapsed time lies between waits and
        // waits + 1 of them.
        EXPECT_GE(elapsed, sim::Cycles(c.waits) * 6000) << c.name;
        EXPECT_LT(elapsed, sim::Cycles(c.waits + 1) * 6000) << c.name;
        // The node number taken is the last read made, at index waits.
        EXPECT_EQ(device->NodeNumber(), c.reads[c.waits]) << c.name;
        EXPECT_TRUE(device->IsPlugged()) << c.name;
    }
}

TEST(FunctionalDeviceStart, AStartAfterAStopRepeatsNoOneTimeStepAndPlugsTheUnitInAgain)
{
    sim::Unit unit(sim::MainUnitIdentity(kMainGuid));
    DriverMachine dm;
    ASSERT_NE(dm.mMachine.PlugUnit(unit), nullptr);
    windows::VexaDevice* device = dm.Device(unit);
    ASSERT_NE(device, nullptr);
    uint8_t* input = device->InputPacketMemory();
    uint8_t* output = device->OutputPacketMemory();
    // Kept to check that the stop and restart leave the stored settings unchanged.
    const protocol::SettingsBlock settings = device->StoredSettings();

    // Stopping unplugs the unit and stops streaming, but the packet memory stays.
    ASSERT_EQ(dm.mMachine.StopUnit(unit), kernel::STATUS_SUCCESS);
    EXPECT_FALSE(device->IsPlugged());
    EXPECT_FALSE(device->IsStarted());
    EXPECT_FALSE(device->IsAudioRunning());
    EXPECT_EQ(device->InputPacketMemory(), input); // kept for the next start

    // Starting again reuses the same device and memory; the notification count stays 1, so no
    // second registration was made.
    ASSERT_EQ(dm.mMachine.StartUnit(unit), kernel::STATUS_SUCCESS);
    EXPECT_EQ(dm.Device(unit), device);
    EXPECT_EQ(device->InputPacketMemory(), input);
    EXPECT_EQ(device->OutputPacketMemory(), output);
    EXPECT_EQ(dm.mMachine.BusDriver().ResetNotifications().Count(), 1u);
    // The functional device and its audio child, both of the first start.
    EXPECT_EQ(dm.mDriver->Devices().size(), 2u);
    // The instance counts only the functional device, although the driver owns two device objects.
    EXPECT_EQ(windows::VexaDriver::Of(dm.mDriver)->DeviceCount(), 1u);
    EXPECT_EQ(EnabledInterfaces(dm, unit), 1u);
    EXPECT_TRUE(device->IsPlugged());
    EXPECT_TRUE(device->IsStarted());
    EXPECT_EQ(device->EnableFlags(), 3u);
    EXPECT_EQ(std::memcmp(&device->StoredSettings(), &settings, sizeof settings), 0);
    // After a stop and restart, unloading still gives everything back.
    EXPECT_TRUE(dm.UnloadBalanced());
}

} // namespace
