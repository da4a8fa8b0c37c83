#pragma once
// printf's %llu takes unsigned long long, which uint64_t need not be.

#include <cstdint>

namespace rig {

inline unsigned long long U(uint64_t value) { return static_cast<unsigned long long>(value); }

} // namespace rig
