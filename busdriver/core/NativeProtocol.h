#pragma once
// The surface's own protocol with a host (mode 1): SysEx commands that set
// LEDs, report and move faders and write the display, the universal identity
// request, and controller pairs on channel 16 that move the motor faders.

#include "busdriver/core/SurfaceEmulator.h"

#include <cstdint>

namespace core {

// One byte of the host's SysEx stream.
void ParseNativeByte(SurfaceEmulator& surface, uint8_t byte);
// One control change (status, controller, value; data bytes 7-bit).
void HandleNativeController(SurfaceEmulator& surface, uint8_t status, uint8_t controller, uint8_t value);

} // namespace core
