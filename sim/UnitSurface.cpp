/*
 * Holds the control surface's state as the 16-bit halves of status words 0-15, and marks each
 * changed half in a bitmask that the caller takes and clears. Halves 0-10 are fader positions, 11
 * is the touch bits, 12-19 are button byte pairs and 20-31 are encoder counters. Words 52, 53 and
 * 56 are plain stored values.
 */
#include "sim/UnitSurface.h"

namespace sim {

namespace {

constexpr uint32_t kTouchHalf = 11;
constexpr uint32_t kButtonHalf = 12;
constexpr uint32_t kEncoderHalf = 20;

} // namespace

UnitSurface::UnitSurface()
{
    // All bits are 1, so no button is pressed at power-up.
    mButtons.fill(0xFF);
    // Free-running counters stand wherever they stood at power-up.
    for (uint32_t i = 0; i < kEncoders; ++i) {
        mCounters[i] = uint16_t(0x4000 + 0x0111 * i);
    }
}

void UnitSurface::Press(uint32_t byte, uint32_t bit)
{
    if (byte < kButtonBytes && bit < 8) {
        mButtons[byte] = uint8_t(mButtons[byte] & ~(1u << bit));
        // Two button bytes share one half: byte 5 marks half 14.
        Changed(kButtonHalf + byte / 2);
    }
}

void UnitSurface::Release(uint32_t byte, uint32_t bit)
{
    if (byte < kButtonBytes && bit < 8) {
        mButtons[byte] = uint8_t(mButtons[byte] | 1u << bit);
        Changed(kButtonHalf + byte / 2);
    }
}

void UnitSurface::Touch(uint32_t fader, bool on)
{
    if (fader < kTouchFaders) {
        // Touching clears the fader's bit and releasing sets it, keeping the rule that 0 means
        // touched.
        mTouchBits = on ? uint16_t(mTouchBits & ~(1u << fader)) : uint16_t(mTouchBits | 1u << fader);
        Changed(kTouchHalf);
    }
}

void UnitSurface::MoveFader(uint32_t fader, uint16_t position)
{
    if (fader < kPositions) {
        // The position is clamped, so 2000 is stored as 1023.
        mPositions[fader] = position > kTopPosition ? kTopPosition : position;
        Changed(fader);
    }
}

void UnitSurface::Turn(uint32_t encoder, int32_t delta)
{
    if (encoder < kEncoders) {
        // A negative delta wraps through uint32: counter 0x4000 turned by -1 becomes 0x3FFF.
        mCounters[encoder] = uint16_t(mCounters[encoder] + uint32_t(delta));
        Changed(kEncoderHalf + encoder);
    }
}

void UnitSurface::SetStatusWord(uint32_t index, uint32_t value)
{
    switch (index) {
    case 52: mWord52 = value; break;
    case 53: mWord53 = value; break;
    case 56: mWord56 = value; break;
    default: break;
    }
}

void UnitSurface::MotorWritten(uint32_t value)
{
    const uint32_t fader = value & 0xFFFF;
    // Only the nine touch faders respond; positions 9 and 10, and any touched fader, ignore motor
    // writes.
    if (fader < kTouchFaders && !Touched(fader)) {
        MoveFader(fader, uint16_t(value >> 16));
    }
}

bool UnitSurface::IsSurfaceWord(uint32_t index) { return index < 16 || index == 52 || index == 53 || index == 56; }

uint16_t UnitSurface::Half(uint32_t half) const
{
    if (half < kPositions) {
        return mPositions[half];
    }
    if (half == kTouchHalf) {
        return mTouchBits;
    }
    if (half < kEncoderHalf) {
        const uint32_t byte = (half - kButtonHalf) * 2;
        return uint16_t(mButtons[byte] | mButtons[byte + 1] << 8);
    }
    return half < kHalves ? mCounters[half - kEncoderHalf] : 0;
}

uint32_t UnitSurface::Word(uint32_t index) const
{
    if (index < kHalves / 2) {
        // Word 5, for example, is fader 10's position in the low half and the touch bits in the
        // high half.
        return uint32_t(Half(2 * index)) | uint32_t(Half(2 * index + 1)) << 16;
    }
    switch (index) {
    case 52: return mWord52;
    case 53: return mWord53;
    case 56: return mWord56;
    default: return 0;
    }
}

uint32_t UnitSurface::TakeChangedHalves()
{
    const uint32_t changed = mChanged;
    mChanged = 0;
    return changed;
}

} // namespace sim
