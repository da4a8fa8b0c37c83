#pragma once
// The unit's rate-and-clock register: the clock source code ORed with a rate
// code. Also the register that follows the rate class.

#include "protocol/ValueCodes.h"

#include <cstdint>
#include <optional>

namespace protocol {

inline constexpr uint32_t kRateCode44100 = 0x100;
inline constexpr uint32_t kRateCode48000 = 0x200;
inline constexpr uint32_t kRateCode88200 = 0x8100;
inline constexpr uint32_t kRateCode96000 = 0x8200;

inline constexpr uint32_t kRateCodeMask = 0x8300;
inline constexpr uint32_t kClockCodeMask = 0x7;
// The register's clock field: bits 0-7, below the rate code's lowest bit.
inline constexpr uint32_t kClockFieldMask = 0xFF;

// 0 for a rate the unit does not know.
constexpr uint32_t RateCodeForHz(uint32_t hz)
{
    switch (hz) {
    case 44100: return kRateCode44100;
    case 48000: return kRateCode48000;
    case 88200: return kRateCode88200;
    case 96000: return kRateCode96000;
    default: return 0;
    }
}

constexpr std::optional<uint32_t> HzForRateCode(uint32_t rateCode)
{
    switch (rateCode) {
    case kRateCode44100: return 44100;
    case kRateCode48000: return 48000;
    case kRateCode88200: return 88200;
    case kRateCode96000: return 96000;
    default: return std::nullopt;
    }
}

// An OR of the two fields: a clock value out of range cannot carry into the
// rate bits.
constexpr uint32_t RateClockValue(uint32_t clockCode, uint32_t hz)
{
    return (clockCode & kClockFieldMask) | RateCodeForHz(hz);
}

// What a read of the register tells: each part only when it holds a known code.
struct RateClockReading {
    std::optional<uint32_t> mClockSource;
    std::optional<uint32_t> mSampleRate;
};

constexpr RateClockReading DecodeRateClock(uint32_t value)
{
    RateClockReading reading;
    const uint32_t clock = value & kClockCodeMask;
    if (IsClockSource(clock)) {
        reading.mClockSource = clock;
    }
    reading.mSampleRate = HzForRateCode(value & kRateCodeMask);
    return reading;
}

// Register 0x21C follows the rate class: 13 up to 50 kHz, 26 above.
constexpr uint32_t RateClassValue(uint32_t hz) { return hz <= 50000 ? 13u : 26u; }

} // namespace protocol
