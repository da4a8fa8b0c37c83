#pragma once
// The bus driver and VexaWdm loaded on one machine, with the test audio
// engine in the audio stack's place.

#include "tests/windows/driver/DriverMachine.h"

#include "platform/portcls/PortClsDevice.h"
#include "platform/portcls/TestAudioEngine.h"
#include "wdm/AdapterDevice.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace wdmtest {

inline constexpr uint64_t kMainGuid = 0x0001F20012345678ull;
inline constexpr uint64_t kExpansionGuid = 0x0001F2010000002Aull;

machine::DriverSpec VexaWdmDriverSpec();

class WdmMachine : public wintest::DriverMachine {
public:
    // `preventAppSRChange` written under the driver's "Parameters" before it loads, unless absent.
    explicit WdmMachine(std::optional<uint32_t> preventAppSRChange = std::nullopt);
    ~WdmMachine() override;

    kernel::DeviceObject* Child(const sim::Unit& unit) const;
    portcls::PortClsDevice* Adapter(const sim::Unit& unit) const;
    wdm::AdapterDevice* Holder(const sim::Unit& unit) const;
    std::vector<std::u16string> Subdevices(const sim::Unit& unit) const;
    void SetParameter(const sim::Unit& unit, uint32_t id, uint32_t value);
    // Outputs 0-1 and inputs 16-17 stream always.
    void KeepChannelsStreaming(const sim::Unit& unit);

    kernel::DriverObject* mWdmDriver = nullptr;
    portcls::TestAudioEngine mEngine;
};

} // namespace wdmtest
