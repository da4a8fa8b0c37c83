#pragma once
// The CRC-16 the flash steps keep over an image: polynomial 0x1021, most
// significant bit first, no reflection, no final XOR. A word is folded as its
// four bytes most significant first, whatever the order it lies in memory.

#include <cstddef>
#include <cstdint>

namespace client {

// Folds one word into the running CRC `crc`.
uint16_t UpdateCrc16(uint32_t word, uint16_t crc);

// The CRC of `count` words, starting at 0.
uint16_t Crc16OfWords(const uint32_t* words, size_t count);

} // namespace client
