#pragma once
// MIDI both ways between the host and the plugged units: what the host's
// clients send reaches the unit's MIDI outputs, and what the units send
// reaches the host.

#include "tests/core/support/CoreMachine.h"

#include <cstdio>

namespace rig {

// 0 when every event arrived where it should.
int ExchangeMidi(std::FILE* out, coretest::CoreMachine& machine, coretest::TestPlatformDevice& main,
                 coretest::TestPlatformDevice* expansion);

} // namespace rig
