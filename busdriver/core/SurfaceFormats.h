#pragma once
// What each protocol mode sends for a fader touch, a fader position and an
// encoder turn. One scanner serves every mode through these tables.

#include "busdriver/core/SurfaceEmulator.h"

#include <cstdint>

namespace core {

enum class EncoderEncoding : uint8_t {
    None,           // the encoder sends nothing in this mode
    TwosComplement, // seven-bit two's complement, clamped to +-63
    SpeedCode,      // the Mackie speed code
    Direction,      // 0x01 forwards, 0x41 backwards
    SignMagnitude,  // 0x40 + d forwards, -d backwards, clamped to +-63
    WheelDivided,   // sign-magnitude after dividing by the wheel's 16 counts a step
    HostVariant,    // handed to the host-variant layer with its speed code
};

struct EncoderFormat {
    uint8_t mController;
    uint8_t mShiftedController; // while modifier 0x10 is held (0: the same)
    EncoderEncoding mEncoding;
};

struct SurfaceFormat {
    uint8_t mEncoderStatus;
    EncoderFormat mEncoders[kSurfaceEncoders];
    // Fader i touched or let go; `position` is its filtered position.
    void (*mTouch)(const SurfaceEmulator& surface, uint32_t fader, bool touched, uint16_t position);
    // Fader i's filtered position moved while it is touched.
    void (*mPosition)(const SurfaceEmulator& surface, uint32_t fader, uint16_t position);
};

// The format of one mode bit, or null (mode 0, or not a single bit).
const SurfaceFormat* SurfaceFormatOf(uint8_t mode);

// Mackie's speed code for a turn; 0 for none.
uint8_t SpeedCode(int32_t delta);

} // namespace core
