#pragma once
// The NT status codes that the system's own code returns at kernel
// boundaries (a device command's completion, a direct call). The values are
// the platform's well-known ones.

#include <cstdint>

namespace protocol {

using NtStatus = int32_t;

inline constexpr NtStatus kStatusSuccess = 0x00000000;
inline constexpr NtStatus kStatusBufferOverflow = int32_t(0x80000005);
inline constexpr NtStatus kStatusInvalidParameter = int32_t(0xC000000D);

} // namespace protocol
