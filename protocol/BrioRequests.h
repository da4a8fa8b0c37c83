/*
 * Wire layouts of requests that name units by serial. Every field is a 32-bit word with no
 * padding, and the static_asserts pin the sizes and offsets. They also require trivial
 * copyability, so a request can be copied to and from a raw buffer byte for byte.
 */
#pragma once
// Requests that address an expansion unit by its serial.

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace protocol {

inline constexpr uint32_t kBrioLedCount = 117; // LEDs 0-116

struct BrioLedRequest {
    uint32_t mSerial;
    uint32_t mLed;
    uint32_t mState; // 0 off, 1 on
};

static_assert(sizeof(BrioLedRequest) == 12);
static_assert(std::is_trivially_copyable_v<BrioLedRequest>);
static_assert(offsetof(BrioLedRequest, mSerial) == 0);
static_assert(offsetof(BrioLedRequest, mLed) == 4);
static_assert(offsetof(BrioLedRequest, mState) == 8);

// Two serials, one for each unit the request addresses.
struct BrioSwapRequest {
    uint32_t mSerialA;
    uint32_t mSerialB;
};

static_assert(sizeof(BrioSwapRequest) == 8);
static_assert(std::is_trivially_copyable_v<BrioSwapRequest>);
static_assert(offsetof(BrioSwapRequest, mSerialA) == 0);
static_assert(offsetof(BrioSwapRequest, mSerialB) == 4);

} // namespace protocol
