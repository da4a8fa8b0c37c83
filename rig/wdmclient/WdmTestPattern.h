#pragma once
// The test client's render signal and its check at the unit: each stream
// channel carries a marker above a frame counter, so that a sample read
// back at the unit names its channel and the ring frame it came from.

#include <cstdint>

namespace wdmclient {

// The sample of stream channel `channel` (0 or 1) for ring frame `frame`, as
// a `bits`-wide signed value (16, 24 or 32): positive and never zero.
uint32_t PatternValue(uint32_t bits, uint32_t channel, uint64_t frame);
// The counter bits of a pattern value.
uint32_t PatternFrameMask(uint32_t bits);
// What the unit receives for that value: left-justified in 32 bits.
inline uint32_t AtUnit(uint32_t bits, uint32_t value) { return bits == 32 ? value : value << (32 - bits); }

} // namespace wdmclient
