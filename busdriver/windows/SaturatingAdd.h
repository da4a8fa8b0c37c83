#pragma once
// Mixing into a channel half that another host client also writes: a sum
// beyond the 32-bit range sticks at its end.

#include <cstdint>
#include <limits>

namespace windows {

inline int32_t SaturatingAdd(int32_t sample, int32_t addend)
{
    const int64_t sum = int64_t(sample) + int64_t(addend);
    if (sum > std::numeric_limits<int32_t>::max()) {
        return std::numeric_limits<int32_t>::max();
    }
    if (sum < std::numeric_limits<int32_t>::min()) {
        return std::numeric_limits<int32_t>::min();
    }
    return int32_t(sum);
}

} // namespace windows
