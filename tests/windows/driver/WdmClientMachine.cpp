/*
 * Adds a WDM test client driver to the bus-driver machine. Client follows a unit to its VexaDevice
 * and from there to the audio child the client is bound to. SetParameter packs a parameter record
 * into bytes and sends it through the device's command entry, the same way a control panel would.
 */
#include "tests/windows/driver/WdmClientMachine.h"

#include "protocol/DeviceCommands.h"
#include "protocol/ParameterRecord.h"

#include <cstring>

namespace wintest {

machine::DriverSpec WdmClientDriverSpec()
{
    return {u"vexawdmtest", u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\vexawdmtest",
            wdmclient::WdmClientDriverEntry, {wdmclient::kHardwareId}};
}

WdmClientMachine::WdmClientMachine(const std::filesystem::path& registryFolder) : DriverMachine(registryFolder)
{
    mClientDriver = mMachine.LoadDriver(WdmClientDriverSpec());
}

wdmclient::WdmTestClient* WdmClientMachine::Client(const sim::Unit& unit) const
{
    windows::VexaDevice* device = Device(unit);
    return device != nullptr ? wdmclient::WdmTestClient::OnChild(mClientDriver, device->AudioChild()) : nullptr;
}

void WdmClientMachine::SetParameter(const sim::Unit& unit, uint32_t id, uint32_t value)
{
    const protocol::ParameterRecord change{protocol::kTag, protocol::kFormatVersion, id, value};
    uint8_t buffer[sizeof change];
    // The record is copied into a plain byte buffer because DeviceCommand takes raw input bytes.
    std::memcpy(buffer, &change, sizeof change);
    uint32_t reply = 0;
    // The unit must be plugged and its device started; Device returns null otherwise. The reply
    // value is ignored.
    Device(unit)->DeviceCommand(protocol::CmdSetParameter, buffer, sizeof buffer, 0, &reply);
}

} // namespace wintest
