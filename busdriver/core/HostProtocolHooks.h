#pragma once
// Where the Mackie-family and HUI emulations take the host's messages. Data
// bytes arrive 7-bit.

#include "busdriver/core/SurfaceEmulator.h"

#include <cstdint>

namespace core {

// Mackie Control and the two host variants (modes 2, 8, 16).
void ParseMackieByte(SurfaceEmulator& surface, uint8_t byte);
void HandleMackieNote(SurfaceEmulator& surface, uint8_t status, uint8_t note, uint8_t velocity);
void HandleMackieController(SurfaceEmulator& surface, uint8_t status, uint8_t controller, uint8_t value);
void HandleMackiePitchBend(SurfaceEmulator& surface, uint8_t status, uint8_t low, uint8_t high);

// HUI (mode 4).
void ParseHuiByte(SurfaceEmulator& surface, uint8_t byte);
void HandleHuiNote(SurfaceEmulator& surface, uint8_t status, uint8_t note, uint8_t velocity);
void HandleHuiController(SurfaceEmulator& surface, uint8_t status, uint8_t controller, uint8_t value);

} // namespace core
