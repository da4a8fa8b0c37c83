#pragma once
// A motor-fader position that the host sends in two controller messages: the
// upper seven bits first, then the low bits, which move the fader. The
// protocols differ in whether the upper message keeps the low bits and in
// which low bits the second message carries.

#include "busdriver/core/SurfaceEmulator.h"

#include <cstdint>

namespace core {

struct HostFaderPair {
    bool mUpperKeepsLowBits;
    uint8_t mLowMask; // of (value >> 4)
};

inline constexpr HostFaderPair kNativeFaderPair{false, 0x7};
inline constexpr HostFaderPair kHuiFaderPair{true, 0x6};

// Nothing reaches the unit yet.
void TakeHostFaderUpper(SurfaceEmulator& surface, const HostFaderPair& pair, uint32_t fader, uint8_t value);
// Completes the position and hands it to SetFader.
void TakeHostFaderLower(SurfaceEmulator& surface, const HostFaderPair& pair, uint32_t fader, uint8_t value);

} // namespace core
