#pragma once
// The display cells the host protocols write and the display commands read.
// Positions 0-54 are line 1, 55 is a gap, 56-110 are line 2 (cells 55-109).
// Past 110 a character is dropped and the position stays, so an over-long
// text never wraps onto line 1.

#include "busdriver/core/SurfaceEmulator.h"

#include <cstdint>

namespace core {

inline constexpr uint8_t kDisplayGapPosition = 55;
inline constexpr uint8_t kDisplayLastPosition = 110;

// One character at `position`, which then advances (over the gap too).
void WriteDisplayCharacter(SurfaceEmulator& surface, uint8_t& position, uint16_t character);
// Nibble `nibbleIndex` (0-3, most significant first) of the 16-bit character
// at `position`; after the fourth the position advances. The gap consumes its
// four nibbles without storing.
void WriteDisplayNibble(SurfaceEmulator& surface, uint8_t& position, uint8_t& nibbleIndex, uint8_t nibble);
// The end byte of a display write: the device gets the cells and a new revision.
void DisplayWritten(SurfaceEmulator& surface);

} // namespace core
