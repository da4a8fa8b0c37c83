#pragma once
// The surface scan: button edges to the button engine, fader touches and
// positions and encoder turns to host MIDI in the surface's mode.

#include "busdriver/core/SurfaceEmulator.h"

#include <cstdint>

namespace core {

// Words 0-15 of the unit status table: splits them and runs the three scans.
void ScanSurface(SurfaceEmulator& surface, const uint32_t* statusWords);

void ScanButtons(SurfaceEmulator& surface, const uint8_t (&buttons)[kSurfaceButtonBytes]);
void ScanFaders(SurfaceEmulator& surface, const uint16_t (&fields)[kSurfaceFields]);
void ScanEncoders(SurfaceEmulator& surface, const uint16_t (&counters)[kSurfaceEncoders]);

} // namespace core
