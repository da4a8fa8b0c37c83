#pragma once
// The surface layouts as constant tables, chosen by the unit's hardware version.

#include "busdriver/core/SurfaceCallbacks.h"
#include "busdriver/core/SurfaceEmulator.h"

#include <cstdint>

namespace core {

SurfaceLayoutTables SurfaceLayoutOf(SurfaceLayout layout);
// Byte 2 of the hardware version: 0 layout A, anything else layout B.
SurfaceLayout SurfaceLayoutForHardware(uint32_t hardwareVersion);

} // namespace core
