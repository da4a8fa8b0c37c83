#pragma once
// Mixing into a channel half that another host client also writes: a sum
// beyond the 32-bit range sticks at its end. Without branches or wider
// words, so that a loop of them moves several samples at a time.

#include <cstdint>

namespace windows {

inline int32_t SaturatingAdd(int32_t sample, int32_t addend)
{
    const uint32_t a = uint32_t(sample);
    const uint32_t b = uint32_t(addend);
    const uint32_t sum = a + b;
    // The sum leaves the range only when both have one sign and it the other.
    const bool overflow = int32_t((a ^ sum) & (b ^ sum)) < 0;
    const uint32_t end = (a >> 31) + 0x7FFFFFFFu; // the end on the addends' side
    return int32_t(overflow ? end : sum);
}

} // namespace windows
