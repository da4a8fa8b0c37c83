/*
 * Builds a simulated machine with the bus driver and VexaWdm loaded, and can first write a
 * PreventAppSRChange value under the service's Parameters key so it already exists when the driver
 * loads. The accessors walk from a plugged unit to its device, then to the device's audio child,
 * the port-class adapter on that child, and the driver's adapter holder. Each accessor returns
 * null as soon as an earlier link is missing. SetParameter packs a parameter record and sends it
 * as a device command, and KeepChannelsStreaming uses it on the two stream masks.
 */
#include "tests/wdm/WdmMachine.h"

#include "platform/portcls/Faults.h"
#include "protocol/DeviceCommands.h"
#include "protocol/ParameterRecord.h"
#include "protocol/SettingsBlock.h"
#include "platform/kernel/Registry.h"
#include "wdm/VexaWdmDriver.h"

#include <cstddef>
#include <cstring>

namespace wdmtest {

// Pairs the driver's name, service key and entry point with the hardware ID it binds to, so the
// machine can load it like any other driver.
machine::DriverSpec VexaWdmDriverSpec() { return {wdm::kDriverName, wdm::kServiceKey, wdm::DriverEntry, {wdm::kHardwareId}}; }

WdmMachine::WdmMachine(std::optional<uint32_t> preventAppSRChange)
{
    // The value is written before LoadDriver below, which makes it present when the driver starts.
    if (preventAppSRChange) {
        kernel::Registry& registry = mMachine.Kernel().GetRegistry();
        kernel::HANDLE key = 0;
        registry.CreateKey(0, std::u16string(wdm::kServiceKey) + u"\\Parameters", kernel::KEY_ALL_ACCESS, 0, &key, nullptr);
        // Writes the optional's contained value as a 4-byte REG_DWORD.
        registry.SetValue(key, u"PreventAppSRChange", kernel::REG_DWORD, &*preventAppSRChange, sizeof(uint32_t));
        registry.Close(key);
    }
    mWdmDriver = mMachine.LoadDriver(VexaWdmDriverSpec());
}

WdmMachine::~WdmMachine()
{
    // Runs before the base machine and the engine member are destroyed, so pins are closed while
    // the driver they talk to still exists.
    mEngine.CloseAll();
    // Clears port-class faults armed during a test so they do not carry over to the next machine.
    portcls::ClearFaults();
}

kernel::DeviceObject* WdmMachine::Child(const sim::Unit& unit) const
{
    windows::VexaDevice* device = Device(unit);
    return device != nullptr ? device->AudioChild() : nullptr;
}

portcls::PortClsDevice* WdmMachine::Adapter(const sim::Unit& unit) const
{
    kernel::DeviceObject* child = Child(unit);
    // The adapter is the port-class device found on the audio child's physical device object.
    return child != nullptr ? portcls::PortClsDevice::OnPhysical(child) : nullptr;
}

wdm::AdapterDevice* WdmMachine::Holder(const sim::Unit& unit) const
{
    portcls::PortClsDevice* adapter = Adapter(unit);
    return adapter != nullptr ? wdm::AdapterDevice::Of(adapter->Device()) : nullptr;
}

std::vector<std::u16string> WdmMachine::Subdevices(const sim::Unit& unit) const
{
    kernel::DeviceObject* child = Child(unit);
    return child != nullptr ? portcls::TestAudioEngine::Subdevices(child) : std::vector<std::u16string>{};
}

void WdmMachine::SetParameter(const sim::Unit& unit, uint32_t id, uint32_t value)
{
    // Tag, format version, the parameter's id and its new value. Callers pass a field offset in
    // SettingsBlock as the id.
    const protocol::ParameterRecord change{protocol::kTag, protocol::kFormatVersion, id, value};
    uint8_t buffer[sizeof change];
    std::memcpy(buffer, &change, sizeof change);
    uint32_t reply = 0;
    // The reply word is read into a local and never checked.
    Device(unit)->DeviceCommand(protocol::CmdSetParameter, buffer, sizeof buffer, 0, &reply);
}

void WdmMachine::KeepChannelsStreaming(const sim::Unit& unit)
{
    // 0x3 sets mask bits 0 and 1 for outputs, and 0x30000 sets bits 16 and 17 for inputs.
    SetParameter(unit, offsetof(protocol::SettingsBlock, mOutputStreamMask), 0x3);
    SetParameter(unit, offsetof(protocol::SettingsBlock, mInputStreamMask), 0x30000);
}

} // namespace wdmtest
