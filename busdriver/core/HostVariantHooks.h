#pragma once
// Where the host-variant control layer joins the surface. Until that layer
// exists these do nothing (and the assignment state reads 0).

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

} // namespace core
