// What a unit's settings become survives a restart of the machine: the
// registry is kept in the machine's folder and the next plug-in reads it.
#include "tests/windows/driver/DriverMachine.h"

#include "protocol/DeviceCommands.h"
#include "protocol/ParameterRecord.h"
#include "protocol/Tag.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <filesystem>

namespace {

using wintest::DriverMachine;

TEST(SettingsRestart, AChangedSettingIsReadBackAfterTheMachineRestarts)
{
    // The folder is cleared first, so a registry left there by an earlier run cannot supply the
    // value being checked.
    const std::filesystem::path folder = std::filesystem::path(testing::TempDir()) / "vexa-settings-restart";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    const uint32_t protocolCode = 3;
    {
        sim::Unit unit(sim::MainUnitIdentity(0x0001F20012345678ull));
        // The braces end this machine before the restarted one opens the same folder; only what
        // was written to the folder carries across.
        DriverMachine dm(folder);
        ASSERT_TRUE(dm.mMachine.RegistryPersisted());
        ASSERT_NE(dm.mMachine.PlugUnit(unit), nullptr);
        windows::VexaDevice* device = dm.Device(unit);
        // If the setting already held 3, the check after the restart would prove nothing.
        ASSERT_NE(device->StoredSettings().mControlProtocol, protocolCode);
        // Record fields: tag, format version, the byte offset of the field to change, and the new
        // value; it is sent as the CmdSetParameter input.
        protocol::ParameterRecord change{protocol::kTag, protocol::kFormatVersion,
                                         uint32_t(offsetof(protocol::SettingsBlock, mControlProtocol)), protocolCode};
        uint8_t buffer[sizeof change];
        std::memcpy(buffer, &change, sizeof change);
        uint32_t reply = 0;
        device->DeviceCommand(protocol::CmdSetParameter, buffer, sizeof buffer, 0, &reply);
        EXPECT_EQ(device->StoredSettings().mControlProtocol, protocolCode);
    }
    sim::Unit unit(sim::MainUnitIdentity(0x0001F20012345678ull));
    // A new machine on the same folder, with a fresh Unit of the same identity, so the value can
    // only come from the persisted registry.
    DriverMachine restarted(folder);
    ASSERT_NE(restarted.mMachine.PlugUnit(unit), nullptr);
    EXPECT_EQ(restarted.Device(unit)->StoredSettings().mControlProtocol, protocolCode);
    std::filesystem::remove_all(folder);
}

} // namespace
