#pragma once
// The bus controller reading a packet's payload out of host memory, as its
// DMA engine does: with no order against the processors, which may be
// writing the same bytes at that moment. Keeping writes out of packets the
// controller has reached is the driver's job, by the cycle time; the read is
// the hardware's and so is kept out of the thread sanitizer's view, which
// then reports only the processors' own races.

#include <cstddef>
#include <cstdint>

namespace sim {

void ReadHostMemory(uint8_t* to, const uint8_t* from, size_t length);

} // namespace sim
