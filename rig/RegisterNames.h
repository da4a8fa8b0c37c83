#pragma once
// Names of the unit registers that settings changes and stream restarts
// write, for the reports.

#include <cstdint>

namespace rig {

// "" for a register without a name here.
const char* RegisterName(uint32_t offset);

} // namespace rig
