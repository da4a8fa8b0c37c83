#pragma once
// Parameter changes as the control panel sends them: device commands through
// the command entry. The report shows the register writes the unit received
// and the unit's log ring.

#include "tests/core/support/CoreMachine.h"

#include <cstdio>

namespace rig {

// 0 when the unit ends up running what was asked of it.
int ChangeSettings(std::FILE* out, coretest::TestPlatformDevice& main);

} // namespace rig
