#pragma once
// The tag and format version that open the settings, status, parameter and
// mixer records. The tag is a four-character constant, first character in the
// most significant byte, so it is stored as the bytes '7' '5' 'K' 'Q'.

#include <bit>
#include <cstdint>

namespace protocol {

// Every record here is little-endian on the wire and in the registry; the
// structs are used as they lie in memory.
static_assert(std::endian::native == std::endian::little);

inline constexpr uint32_t kTag = uint32_t('Q') << 24 | uint32_t('K') << 16 | uint32_t('5') << 8 | uint32_t('7');
static_assert(kTag == 0x514B3537);

inline constexpr uint32_t kFormatVersion = 9;

} // namespace protocol
