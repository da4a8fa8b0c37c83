#pragma once
// The state bytes of the LEDs the host protocols drive, and their way to the
// unit: each protocol stores states, then refreshes, and the LED set operation
// drops every state the unit already shows.

#include "busdriver/core/SurfaceEmulator.h"

#include <cstdint>
#include <optional>
#include <span>

namespace core {

struct LedStateChange {
    uint16_t mLed;
    uint8_t mState;
};

// The state slot of an LED, or none for an LED no protocol drives.
std::optional<uint32_t> LedStateIndex(uint16_t led);
// Stores a state as the protocol gives it; false for an LED without a state.
bool SetLedState(SurfaceEmulator& surface, uint16_t led, uint8_t state);
// The stored state (0 for an LED without one).
uint8_t LedState(const SurfaceEmulator& surface, uint16_t led);

// Hands every state to SetLed in the unit's order, then LED 104 off, LED 8
// again and LED 86 off. Nothing without a SetLed callback.
void RefreshLedStates(SurfaceEmulator& surface);
// Every state 0 but LED 4 (on); no refresh.
void ClearLedStates(SurfaceEmulator& surface);
// What every protocol does with LED messages: store, then refresh.
void SetLedStatesAndRefresh(SurfaceEmulator& surface, std::span<const LedStateChange> changes);

} // namespace core
