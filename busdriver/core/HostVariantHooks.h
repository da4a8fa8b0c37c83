#pragma once
// Where the host-variant control layer joins the surface. Each entry acts
// only in the variants' modes, unless it says otherwise.

#include "busdriver/core/SurfaceEmulator.h"

#include <cstdint>

namespace core {

void ResetHostVariantState(SurfaceEmulator& surface);
// The state that silences note 0x32 in the first variant (1 or 2).
uint32_t HostVariantAssignmentState(const SurfaceEmulator& surface);
// A channel-select note (p1 & 0xEF in 8..15) was pressed.
void HostVariantSelectPressed(SurfaceEmulator& surface);
// Shift (modifier bit 1) went down or up.
void HostVariantShiftChanged(SurfaceEmulator& surface, bool pressed);
void HostVariantPageKey(SurfaceEmulator& surface, uint16_t page, uint8_t event);
void HostVariantBandKey(SurfaceEmulator& surface, uint16_t key, uint8_t event);
// Encoders 0-10 of the variants: the turn and its speed code.
void HostVariantEncoder(SurfaceEmulator& surface, uint32_t encoder, int32_t delta, uint8_t speedCode);

// From the host's Mackie messages: a display write's start and each
// character stored (at the position it went to), a select LED (strip 0-7;
// followed in every Mackie-family mode), and a control change.
void HostVariantDisplayStart(SurfaceEmulator& surface, uint8_t start);
void HostVariantDisplayCharacter(SurfaceEmulator& surface, uint8_t position, uint8_t character);
void HostVariantSelectLed(SurfaceEmulator& surface, uint8_t strip, uint8_t velocity);
void HostVariantController(SurfaceEmulator& surface, uint8_t controller, uint8_t value);

} // namespace core
