#pragma once
// What a host application speaking the surface's native protocol sends on
// cable 4, as the rig's scenarios play it, and how the rig shows the result.

#include "busdriver/core/SurfaceCallbacks.h"
#include "sim/UnitPanel.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace rig {

// F0, the native header, `body` (hex), F7.
std::string NativeFrame(const std::string& body);
// A display write from `position`: 7-bit characters, or 16-bit ones in nibbles.
std::string NativeText7(uint8_t position, const char* text);
std::string NativeText16(uint8_t position, const char16_t* text);

inline constexpr const char* kIdentityRequest = "F0 7E 00 06 01 F7";
// Fader 3 to 700: the upper seven bits, then the low three.
inline constexpr const char* kFaderPair = "BF 43 57 BF 53 40";
inline constexpr uint32_t kFaderPairFader = 3;
inline constexpr uint32_t kFaderPairPosition = 700;

struct LedCommand {
    const char* mName;
    std::string mFrame;
};
// Each LED command once, lighting one LED of its kind.
std::vector<LedCommand> EveryLedCommand();

// 110 display bytes as the two lines of 55.
void PrintDisplayLines(std::FILE* out, const uint8_t* text, const char* indent);
// The LED numbers the unit shows lit, through the layout's addresses; LED 91
// is named as the connection LED.
std::string LitLedNumbers(const sim::UnitPanel& panel, core::SurfaceLayout layout);

} // namespace rig
