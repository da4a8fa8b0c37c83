// The per-mode messages of faders and encoders.
#include "busdriver/core/SurfaceFormats.h"

namespace core {

namespace {

using E = EncoderEncoding;

// Splits a 10-bit position: its low 3 bits go into bits 4-6 of one byte, e.g. p = 0x3FF gives
// 0x70.
uint8_t PitchLow(uint16_t p) { return uint8_t((p & 7) << 4); }
// Its upper 7 bits form the other byte; p = 0x3FF gives 0x7F, and bits above 9 are dropped.
uint8_t PitchHigh(uint16_t p) { return uint8_t((p >> 3) & 0x7F); }

void NativeTouch(const SurfaceEmulator& s, uint32_t i, bool on, uint16_t)
{
    // Touch goes out on controller 0x70 + fader on status 0xBF, with 0x7F for touched and 0 for
    // released.
    SendSurfaceMidi(s, 0xBF, uint8_t(0x70 + i), on ? 0x7F : 0x00);
}

void NativePosition(const SurfaceEmulator& s, uint32_t i, uint16_t p)
{
    // The high byte's controller for each fader; the low byte's is 0x10 above it, so fader 8 uses
    // 0x4B and 0x5B.
    constexpr uint8_t kHigh[kSurfaceFaders] = {0x4F, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x4B};
    if (i >= kSurfaceFaders) {
        return;
    }
    SendSurfaceMidi(s, 0xBF, kHigh[i], PitchHigh(p));
    SendSurfaceMidi(s, 0xBF, uint8_t(kHigh[i] + 0x10), PitchLow(p));
}

void MackieTouch(const SurfaceEmulator& s, uint32_t i, bool on, uint16_t p)
{
    // Touch is note 0x68 + fader; on touch the current position follows on that fader's pitch-bend
    // status so the host has it right away.
    SendSurfaceMidi(s, 0x90, uint8_t(0x68 + i), on ? 0x7F : 0x00);
    if (on) {
        SendSurfaceMidi(s, uint8_t(0xE0 + i), PitchLow(p), PitchHigh(p));
    }
}

void MackiePosition(const SurfaceEmulator& s, uint32_t i, uint16_t p)
{
    if (i < kSurfaceFaders) {
        SendSurfaceMidi(s, uint8_t(0xE0 + i), PitchLow(p), PitchHigh(p));
    }
}

// HUI has no touch or position for the master fader.
void HuiTouch(const SurfaceEmulator& s, uint32_t i, bool on, uint16_t)
{
    // Faders 0-7 only: each touch is sent as a zone select on controller 0x0F followed by the
    // state on 0x2F.
    if (i < 8) {
        SendSurfaceMidi(s, 0xB0, 0x0F, uint8_t(i));
        SendSurfaceMidi(s, 0xB0, 0x2F, on ? 0x40 : 0x00);
    }
}

void HuiPosition(const SurfaceEmulator& s, uint32_t i, uint16_t p)
{
    if (i < 8) {
        SendSurfaceMidi(s, 0xB0, uint8_t(i), PitchHigh(p));
        // The low byte keeps only bits 1-2 of the position, moved to bits 5-6, so p = 7 sends
        // 0x60.
        SendSurfaceMidi(s, 0xB0, uint8_t(0x20 + i), uint8_t((p & 6) << 4));
    }
}

// An encoder entry that sends nothing in its mode.
constexpr EncoderFormat kNone = {0, 0, E::None};

// Only encoder 0, encoders 8-10 and the data wheel 11 send in native mode; encoders 1-7 are
// silent.
constexpr SurfaceFormat kNative = {
    0xBF,
    {{0x4D, 0, E::TwosComplement}, kNone, kNone, kNone, kNone, kNone, kNone, kNone,
     {0x48, 0, E::TwosComplement}, {0x49, 0, E::TwosComplement}, {0x4A, 0, E::TwosComplement},
     {0x60, 0, E::TwosComplement}},
    NativeTouch,
    NativePosition,
};

// Encoders 0-7 send speed codes on 0x10-0x17, encoders 8-10 send nothing, and the wheel sends a
// direction on 0x3C.
constexpr SurfaceFormat kMackie = {
    0xB0,
    {{0x10, 0, E::SpeedCode}, {0x11, 0, E::SpeedCode}, {0x12, 0, E::SpeedCode}, {0x13, 0, E::SpeedCode},
     {0x14, 0, E::SpeedCode}, {0x15, 0, E::SpeedCode}, {0x16, 0, E::SpeedCode}, {0x17, 0, E::SpeedCode}, kNone,
     kNone, kNone, {0x3C, 0, E::Direction}},
    MackieTouch,
    MackiePosition,
};

// Encoders 8 and 9 switch to 0x4B and 0x4C while modifier 0x10 is held; the wheel's counts are
// divided before sending on 0x0D.
constexpr SurfaceFormat kHui = {
    0xB0,
    {{0x40, 0, E::SignMagnitude}, {0x41, 0, E::SignMagnitude}, {0x42, 0, E::SignMagnitude},
     {0x43, 0, E::SignMagnitude}, {0x44, 0, E::SignMagnitude}, {0x45, 0, E::SignMagnitude},
     {0x46, 0, E::SignMagnitude}, {0x47, 0, E::SignMagnitude}, {0x48, 0x4B, E::SignMagnitude},
     {0x49, 0x4C, E::SignMagnitude}, {0x4A, 0, E::SignMagnitude}, {0x0D, 0, E::WheelDivided}},
    HuiTouch,
    HuiPosition,
};

constexpr EncoderFormat kVariant = {0, 0, E::HostVariant};

// Both variant modes share this table: encoders 0-10 go to the host-variant layer, while touches
// and positions go out as in Mackie mode.
constexpr SurfaceFormat kHostVariant = {
    0xB0,
    {kVariant, kVariant, kVariant, kVariant, kVariant, kVariant, kVariant, kVariant, kVariant, kVariant, kVariant,
     {0x3C, 0, E::Direction}},
    MackieTouch,
    MackiePosition,
};

} // namespace

const SurfaceFormat* SurfaceFormatOf(uint8_t mode)
{
    // Only a single mode bit matches; 0 or any mix of bits gets null.
    switch (mode) {
    case kModeNative: return &kNative;
    case kModeMackie: return &kMackie;
    case kModeHui: return &kHui;
    case kModeHostVariantA:
    case kModeHostVariantB: return &kHostVariant;
    default: return nullptr;
    }
}

// Magnitudes above 5 use the last step, and a turn backwards sets bit 6: -3 gives 0x48 and 10
// gives 0x0F.
uint8_t SpeedCode(int32_t delta)
{
    constexpr uint8_t kSteps[] = {0x00, 0x01, 0x04, 0x08, 0x0C, 0x0F};
    const int32_t magnitude = delta < 0 ? -delta : delta;
    const uint8_t code = kSteps[magnitude > 5 ? 5 : magnitude];
    return delta < 0 ? uint8_t(code | 0x40) : code;
}

} // namespace core
