#pragma once
// The unit's control surface as its status words report it: 16 button bytes
// (a 0 bit is a pressed button), the touch bits of the nine faders (0 =
// touched), eleven fader positions, twelve free-running encoder counters,
// and the rate-and-clock, flags and MIDI-programming words. Controls are
// addressed by position on the panel, not by what the driver makes of them.

#include <array>
#include <cstdint>

namespace sim {

class UnitSurface {
public:
    static constexpr uint32_t kButtonBytes = 16;
    static constexpr uint32_t kTouchFaders = 9;
    static constexpr uint32_t kPositions = 11;
    static constexpr uint32_t kEncoders = 12;
    static constexpr uint32_t kHalves = 32; // words 0-15, low half first
    static constexpr uint16_t kTopPosition = 1023;

    UnitSurface();

    void Press(uint32_t byte, uint32_t bit);
    void Release(uint32_t byte, uint32_t bit);
    void Touch(uint32_t fader, bool on);
    void MoveFader(uint32_t fader, uint16_t position);
    // The counter moves by `delta` with the 16-bit wrap.
    void Turn(uint32_t encoder, int32_t delta);
    // Word 52, 53 or 56; other indexes are ignored.
    void SetStatusWord(uint32_t index, uint32_t value);
    // A motor write ((position << 16) | fader): the fader moves unless a hand
    // is on it.
    void MotorWritten(uint32_t value);

    // The words the surface reports: 0-15, 52, 53, 56.
    static bool IsSurfaceWord(uint32_t index);
    uint32_t Word(uint32_t index) const;
    uint16_t Half(uint32_t half) const;
    // The halves changed since the last call (bit h = half h).
    uint32_t TakeChangedHalves();

    uint16_t Position(uint32_t fader) const { return fader < kPositions ? mPositions[fader] : 0; }
    bool Touched(uint32_t fader) const { return fader < kTouchFaders && (mTouchBits >> fader & 1) == 0; }
    uint16_t Counter(uint32_t encoder) const { return encoder < kEncoders ? mCounters[encoder] : 0; }

private:
    void Changed(uint32_t half) { mChanged |= 1u << half; }

    std::array<uint8_t, kButtonBytes> mButtons;
    uint16_t mTouchBits = 0xFFFF;
    std::array<uint16_t, kPositions> mPositions = {};
    std::array<uint16_t, kEncoders> mCounters = {};
    uint32_t mWord52 = 0;
    uint32_t mWord53 = 0;
    uint32_t mWord56 = 0;
    uint32_t mChanged = 0;
};

} // namespace sim
