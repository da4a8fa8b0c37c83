/*
 * Parses a field's text so that pasted text never fails. Whitespace and one sign are skipped,
 * digits accumulate in 64 bits capped one past INT32_MAX, and the signed result is clamped to the
 * int32 range.
 */
#include "panel/FieldNumber.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace panel {

int32_t ReadFieldNumber(const char* text)
{
    if (text == nullptr) {
        return 0;
    }
    const char* at = text;
    while (std::isspace(static_cast<unsigned char>(*at))) {
        ++at;
    }
    bool negative = false;
    if (*at == '-' || *at == '+') {
        negative = *at == '-';
        ++at;
    }
    // One past the largest magnitude is enough to saturate either way.
    constexpr int64_t kCeiling = int64_t(std::numeric_limits<int32_t>::max()) + 1;
    int64_t value = 0;
    for (; std::isdigit(static_cast<unsigned char>(*at)); ++at) {
        // Capping at each step keeps the 64-bit value from overflowing. "-9999999999" stops at
        // 2147483648 and negates to exactly INT32_MIN, while "9999999999" clamps to INT32_MAX.
        value = std::min<int64_t>(value * 10 + (*at - '0'), kCeiling);
    }
    value = negative ? -value : value;
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

} // namespace panel
