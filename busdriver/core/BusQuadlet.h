#pragma once
// Quadlets travel on the bus, and sit in packet slots, most significant byte
// first. These two are the only place that knows; they hold on a host of
// either byte order and need no alignment of the bytes.

#include <bit>
#include <cstdint>
#include <cstring>

namespace core {

inline uint32_t LoadBusQuadlet(const uint8_t* bytes)
{
    uint32_t word;
    std::memcpy(&word, bytes, sizeof word);
    if constexpr (std::endian::native == std::endian::little) {
        word = __builtin_bswap32(word);
    }
    return word;
}

inline void StoreBusQuadlet(uint8_t* bytes, uint32_t word)
{
    if constexpr (std::endian::native == std::endian::little) {
        word = __builtin_bswap32(word);
    }
    std::memcpy(bytes, &word, sizeof word);
}

} // namespace core
