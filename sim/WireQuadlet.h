#pragma once
// Quadlets on the simulated wire: most significant byte first, whatever the
// host's byte order, at any alignment.

#include <cstdint>

namespace sim {

inline uint32_t LoadWireQuadlet(const uint8_t* bytes)
{
    return uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
}

inline void StoreWireQuadlet(uint8_t* bytes, uint32_t value)
{
    bytes[0] = uint8_t(value >> 24);
    bytes[1] = uint8_t(value >> 16);
    bytes[2] = uint8_t(value >> 8);
    bytes[3] = uint8_t(value);
}

} // namespace sim
