/*
 * Checks the state a freshly added main unit starts in, and what the remaining expansion unit sees
 * after a plugged main unit is erased from the machine's device list.
 */
#include "tests/core/support/CoreMachine.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace coretest;

TEST(CoreDeviceConstruction, StartsWithDefaultsAndOneStatusChange)
{
    CoreMachine machine;
    TestPlatformDevice& device = machine.AddMainUnit();
    const protocol::SettingsBlock defaults = protocol::DefaultSettings();
    // All three settings copies are compared byte for byte, padding included, so each must start
    // as an exact copy of the defaults.
    for (const protocol::SettingsBlock* block :
         {&device.StoredSettings(), &device.WorkingSettings(), &device.AppliedSettings()}) {
        EXPECT_EQ(std::memcmp(block, &defaults, sizeof defaults), 0);
    }
    const protocol::StatusBlock initial = protocol::InitialStatus();
    EXPECT_EQ(std::memcmp(&device.Status(), &initial, sizeof initial), 0);
    EXPECT_EQ(device.Status().mSampleRate, 44100u);
    EXPECT_EQ(device.Status().mStatusWord32, 7u);
    EXPECT_EQ(device.Status().mActiveClock, 1);
    EXPECT_EQ(device.Status().mDeviceAlive, 1);

    // Construction alone is expected to raise exactly one status change, before any plug-in.
    EXPECT_EQ(device.StatusChangeCount(), 1u);
    EXPECT_EQ(device.BufferFrames(), 2048u);
    EXPECT_EQ(device.StreamRate(), 44100u);
    EXPECT_EQ(device.StreamClock(), 1u);
    EXPECT_EQ(device.UnitStreaming(), 0xFFFFFFFFu);
    EXPECT_EQ(device.Armed(), 0xFFFFFFFFu);
    EXPECT_EQ(device.WrittenRateClock(), 0xFFFFFFFFu);
    EXPECT_EQ(device.Layout(), core::SurfaceLayout::A);
    EXPECT_FALSE(device.IsPlugged());
    EXPECT_EQ(device.HeldNow().Total(), 0u);
}

TEST(CoreDeviceConstruction, DestroyingAPluggedDeviceTakesItOutOfTheTable)
{
    CoreMachine machine;
    TestPlatformDevice& main = machine.AddMainUnit();
    TestPlatformDevice& expansion = machine.AddExpansionUnit(7);
    ASSERT_EQ(main.HandlePlugIn(), 0u);
    ASSERT_EQ(expansion.HandlePlugIn(), 0u);
    // Erasing the main unit's entry leaves the expansion unit alone in the table, so it must
    // become the selected unit and the unit count must drop to one.
    machine.mDevices.erase(machine.mDevices.begin());
    EXPECT_EQ(expansion.GetSelectedUnit(), &expansion);
    EXPECT_EQ(expansion.Status().mSelected, 1);
    EXPECT_EQ(expansion.Status().mUnitCount, 1);
}
