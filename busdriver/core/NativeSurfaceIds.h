#pragma once
// The bytes that name the surface in its own protocol: the SysEx header of
// every native command (manufacturer id for non-commercial use, then two
// product bytes) and the family and member codes of the identity reply. None
// may be 0x7E: the header is compared before the universal identity request.

#include <cstdint>

namespace core {

inline constexpr uint8_t kNativeManufacturerId = 0x7D;
inline constexpr uint8_t kNativeHeader[3] = {kNativeManufacturerId, 0x56, 0x58};
inline constexpr uint8_t kNativeFamily[2] = {0x10, 0x00};  // low, high
inline constexpr uint8_t kNativeMember[2] = {0x01, 0x00};  // low, high

// F0 7E 00 06 02, id, family, member, "0120", F7.
inline constexpr uint8_t kNativeIdentityReply[15] = {
    0xF0, 0x7E, 0x00, 0x06, 0x02, kNativeManufacturerId, kNativeFamily[0], kNativeFamily[1],
    kNativeMember[0], kNativeMember[1], 0x30, 0x31, 0x32, 0x30, 0xF7};

static_assert(kNativeHeader[0] < 0x7E && kNativeHeader[1] < 0x7E && kNativeHeader[2] < 0x7E);
static_assert(kNativeFamily[0] < 0x80 && kNativeFamily[1] < 0x80 && kNativeMember[0] < 0x80 && kNativeMember[1] < 0x80);

} // namespace core

namespace core {

// The Mackie-family and HUI hosts' frames start F0 00 00 66; HUI adds 05 00.
inline constexpr uint8_t kMackieHeader[3] = {0x00, 0x00, 0x66};
inline constexpr uint8_t kHuiSubId[2] = {0x05, 0x00};

// The answer to both emulations' version request: the header, nine bytes
// naming the surface and its firmware ("V1.00"), F7.
inline constexpr uint8_t kHostVersionReply[14] = {
    0xF0, 0x00, 0x00, 0x66, 0x14, 0x13, 0x00, 0x56, 0x31, 0x2E, 0x30, 0x30, 0x00, 0xF7};

static_assert([] {
    for (uint32_t i = 1; i + 1 < sizeof kHostVersionReply; ++i) {
        if (kHostVersionReply[i] >= 0x80) {
            return false;
        }
    }
    return true;
}());

} // namespace core
