#pragma once
// The overload indicator threshold: index i (0-50, tenths of a dB below full
// scale) is the Q15 gain round(32767 * 10^(-i/200)). The unit's register holds
// the gain in its upper half and 0x104 in its lower half.

#include <cstdint>

namespace protocol {

inline constexpr uint32_t kOverloadEntries = 51;
inline constexpr uint32_t kDefaultOverloadIndex = 25;

inline constexpr uint16_t kOverloadGain[kOverloadEntries] = {
    32767, 32392, 32021, 31655, 31292, 30934, 30580, 30230, 29884, 29542, 29204, 28869, 28539,
    28212, 27889, 27570, 27254, 26942, 26634, 26329, 26028, 25730, 25435, 25144, 24856, 24572,
    24291, 24012, 23738, 23466, 23197, 22932, 22669, 22410, 22153, 21900, 21649, 21401, 21156,
    20914, 20675, 20438, 20204, 19973, 19744, 19518, 19295, 19074, 18855, 18640, 18426,
};

inline constexpr uint32_t kOverloadLowHalf = 0x104;

// An index past the table writes the last entry.
constexpr uint32_t OverloadRegisterValue(uint32_t index)
{
    if (index >= kOverloadEntries) {
        index = kOverloadEntries - 1;
    }
    return uint32_t(kOverloadGain[index]) << 16 | kOverloadLowHalf;
}

// The index whose gain is nearest; a tie goes to the lower index.
constexpr uint32_t NearestOverloadIndex(uint32_t gain)
{
    auto distance = [gain](uint32_t i) { return gain > kOverloadGain[i] ? gain - kOverloadGain[i] : kOverloadGain[i] - gain; };
    uint32_t best = 0;
    for (uint32_t i = 1; i < kOverloadEntries; ++i) {
        if (distance(i) < distance(best)) {
            best = i;
        }
    }
    return best;
}

// The index a read of the register reports.
constexpr uint32_t OverloadIndexFromRegister(uint32_t value) { return NearestOverloadIndex(value >> 16); }

static_assert(OverloadRegisterValue(60) == (18426u << 16 | 0x104));
static_assert(NearestOverloadIndex(kOverloadGain[kDefaultOverloadIndex]) == kDefaultOverloadIndex);

} // namespace protocol
