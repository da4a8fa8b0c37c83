/*
 * Writes characters and nibbles into the surface's display cells, skipping the gap between the two
 * lines, and tells the device when a write has ended.
 */
#include "busdriver/core/SurfaceDisplay.h"

namespace core {

namespace {

// The cell of a position, or null for the gap and beyond the end.
uint16_t* CellAt(SurfaceEmulator& surface, uint8_t position)
{
    // Positions 0-54 map straight to cells; 56-110 are shifted down by one, so 56 lands in cell 55
    // and 110 in cell 109.
    if (position < kDisplayGapPosition) {
        return &surface.mDisplay[position];
    }
    if (position > kDisplayGapPosition && position <= kDisplayLastPosition) {
        return &surface.mDisplay[position - 1];
    }
    return nullptr;
}

} // namespace

void WriteDisplayCharacter(SurfaceEmulator& surface, uint8_t& position, uint16_t character)
{
    // Past the last position nothing is stored and the position does not move, so later characters
    // are dropped too.
    if (position > kDisplayLastPosition) {
        return;
    }
    if (uint16_t* cell = CellAt(surface, position)) {
        *cell = character;
    }
    ++position;
}

void WriteDisplayNibble(SurfaceEmulator& surface, uint8_t& position, uint8_t& nibbleIndex, uint8_t nibble)
{
    if (position > kDisplayLastPosition) {
        return;
    }
    if (uint16_t* cell = CellAt(surface, position)) {
        // Nibble 0 goes to bits 12-15 and nibble 3 to bits 0-3; nibble 2 gives shift 4.
        const uint32_t shift = 12 - 4u * (nibbleIndex & 3);
        *cell = uint16_t((*cell & ~(0xFu << shift)) | uint32_t(nibble & 0xF) << shift);
    }
    // The position moves only after the fourth nibble, even on the gap, where nothing was stored.
    if (++nibbleIndex == 4) {
        nibbleIndex = 0;
        ++position;
    }
}

void DisplayWritten(SurfaceEmulator& surface)
{
    const SurfaceCallbacks& cb = surface.mCallbacks;
    // With no callback set, the write ends without notifying the device.
    if (cb.mOnDisplayChanged != nullptr) {
        cb.mOnDisplayChanged(cb.mDevice, surface.mDisplay);
    }
}

} // namespace core
