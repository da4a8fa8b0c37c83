// The host-variant layer's entry points, empty until that layer is built.
#include "busdriver/core/HostVariantHooks.h"

namespace core {

// Every entry point here ignores its arguments and has no effect.
void ResetHostVariantState(SurfaceEmulator&) {}
// Always 0, which is neither state 1 nor state 2.
uint32_t HostVariantAssignmentState(const SurfaceEmulator&) { return 0; }
void HostVariantSelectPressed(SurfaceEmulator&) {}
void HostVariantShiftChanged(SurfaceEmulator&, bool) {}
void HostVariantPageKey(SurfaceEmulator&, uint16_t, uint8_t) {}
void HostVariantBandKey(SurfaceEmulator&, uint16_t, uint8_t) {}
// Encoder turns and their speed codes are dropped here, whatever the encoder number.
void HostVariantEncoder(SurfaceEmulator&, uint32_t, int32_t, uint8_t) {}
void HostVariantDisplayStart(SurfaceEmulator&, uint8_t) {}
void HostVariantDisplayCharacter(SurfaceEmulator&, uint8_t, uint8_t) {}
// Select LEDs and control changes from the host are taken and dropped.
void HostVariantSelectLed(SurfaceEmulator&, uint8_t, uint8_t) {}
void HostVariantController(SurfaceEmulator&, uint8_t, uint8_t) {}

} // namespace core
