#pragma once
// The bus driver and the WDM test client loaded on one machine, before any
// unit is plugged: the client binds to each unit's audio child device as
// the WDM audio driver would.

#include "tests/windows/driver/DriverMachine.h"

#include "rig/wdmclient/WdmTestClient.h"

#include <filesystem>

namespace wintest {

machine::DriverSpec WdmClientDriverSpec();

class WdmClientMachine : public DriverMachine {
public:
    explicit WdmClientMachine(const std::filesystem::path& registryFolder = {});

    // The client on the unit's audio child, or null.
    wdmclient::WdmTestClient* Client(const sim::Unit& unit) const;
    // Command 11 on the unit's device, as the panel sends it.
    void SetParameter(const sim::Unit& unit, uint32_t id, uint32_t value);

    kernel::DriverObject* mClientDriver = nullptr;
};

} // namespace wintest
