#pragma once
// Value codes carried by the settings and status records.

#include <cstdint>

namespace protocol {

// Clock source.
inline constexpr uint32_t kClockInternal = 1;
inline constexpr uint32_t kClockWordClock = 2;
inline constexpr uint32_t kClockSpdif = 3;
inline constexpr uint32_t kClockAdat = 4;

constexpr bool IsClockSource(uint32_t code) { return code >= kClockInternal && code <= kClockAdat; }

// Unit kind.
inline constexpr uint32_t kUnitKindMain = 1;      // audio, MIDI, control surface
inline constexpr uint32_t kUnitKindExpansion = 2; // MIDI and surface only

// Control-surface protocol.
inline constexpr uint32_t kProtocolNative = 1;
inline constexpr uint32_t kProtocolMackie = 2;
inline constexpr uint32_t kProtocolHui = 3;
inline constexpr uint32_t kProtocolHostVariantA = 4;
inline constexpr uint32_t kProtocolHostVariantB = 5;

// The surface emulation's mode bit for a protocol; 0 (the surface sends and
// accepts nothing) for an unknown code.
constexpr uint32_t SurfaceModeBit(uint32_t protocolCode)
{
    return protocolCode >= kProtocolNative && protocolCode <= kProtocolHostVariantB ? 1u << (protocolCode - 1) : 0u;
}

// EnableFlags (CmdSetEnableFlags).
inline constexpr uint32_t kEnableAudio = 0x01;
inline constexpr uint32_t kEnableMidi = 0x02;
inline constexpr uint32_t kEnableLedTest = 0x04;   // runs in the per-buffer path, so needs audio
inline constexpr uint32_t kEnableFaderTest = 0x08; // likewise
inline constexpr uint32_t kEnableAudioOnly = 0x10; // audio on, nothing else
// Any of these asks for audio to run.
inline constexpr uint32_t kEnableAudioMask = kEnableAudio | kEnableLedTest | kEnableFaderTest | kEnableAudioOnly;
static_assert(kEnableAudioMask == 0x1D);

} // namespace protocol
