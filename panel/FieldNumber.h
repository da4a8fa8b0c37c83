#pragma once
// The number in one of the pages' entry fields. Typing is filtered to
// digits, but a paste can put any text there.

#include <cstdint>

namespace panel {

// Leading spaces, an optional sign, decimal digits saturating at the 32-bit
// limits; the rest is ignored. No digit reads 0.
int32_t ReadFieldNumber(const char* text);

} // namespace panel
