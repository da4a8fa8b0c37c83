// Four bits at a time: each nibble of the word, most significant first,
// folded with the two shifts that make up the polynomial 0x1021.
#include "client/Crc16.h"

namespace client {

uint16_t UpdateCrc16(uint32_t word, uint16_t crc)
{
    for (int shift = 28; shift >= 0; shift -= 4) {
        const uint32_t c = ((uint32_t(crc) >> 12) ^ (word >> shift)) & 0xF;
        crc = uint16_t((uint32_t(crc) << 4) ^ (c << 12) ^ (c << 5) ^ c);
    }
    return crc;
}

uint16_t Crc16OfWords(const uint32_t* words, size_t count)
{
    uint16_t crc = 0;
    for (size_t i = 0; i < count; ++i) {
        crc = UpdateCrc16(words[i], crc);
    }
    return crc;
}

} // namespace client
