#pragma once
// What the host-variant layer's parts share: the variant's rules, the sends
// and the LEDs it drives. Internal to the layer.

#include "busdriver/core/SurfaceEmulator.h"

#include <cstdint>

namespace core::variant {

inline constexpr uint8_t kPanKey = 0x2A;
inline constexpr uint8_t kEqKey = 0x2C;
inline constexpr uint8_t kParamKeyA = 0x28;
inline constexpr uint8_t kParamKeyB = 0x29;
inline constexpr uint8_t kSendKey = 0x2D;
inline constexpr uint8_t kModifierNote = 0x53;
inline constexpr uint8_t kShiftBit = 0x01; // the bit the Shift key sets
inline constexpr uint16_t kPageLed = 87;    // 87-89: EQ/Pan, Aux 1-4, Aux 5-8
inline constexpr uint16_t kSwitchLed = 10;  // 10-13

inline bool InVariant(const SurfaceEmulator& s) { return (SurfaceMode(s) & kModeHostVariants) != 0; }
// The second variant (mode 16); otherwise the first (mode 8).
inline bool SecondVariant(const SurfaceEmulator& s) { return SurfaceMode(s) == kModeHostVariantB; }
// The controller with which the host acknowledges a step.
inline uint8_t AckController(const SurfaceEmulator& s) { return SecondVariant(s) ? 0x37 : 0x33; }
inline bool ShiftHeld(const SurfaceEmulator& s) { return (s.mShift & kShiftBit) != 0; }

// An assignment key press to the host.
inline void SendKey(const SurfaceEmulator& s, uint8_t note) { SendSurfaceMidi(s, 0x90, note, 0x7F); }
void SendKeys(const SurfaceEmulator& s, uint8_t first, uint8_t second);
// An encoder's message, repeated three more times unless Shift is held.
void SendEncoder(const SurfaceEmulator& s, uint8_t controller, uint8_t code);

void SetLed(SurfaceEmulator& s, uint16_t led, uint8_t on);
bool LedOn(const SurfaceEmulator& s, uint16_t led);
void SetPageLeds(SurfaceEmulator& s, uint8_t eqPan, uint8_t aux14, uint8_t aux58);
void ClearSwitchLeds(SurfaceEmulator& s);
// Band b lights LED 14 - b; band 0 lights none.
void LightBandLed(SurfaceEmulator& s);
void BandFromLastIfNone(SurfaceEmulator& s);
void Refresh(SurfaceEmulator& s);

// The driver-wide no-assignment flag and last select event.
bool SharedNoAssignment(const SurfaceEmulator& s);
void SetSharedNoAssignment(SurfaceEmulator& s, bool on);

} // namespace core::variant
