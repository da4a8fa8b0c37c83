#pragma once
// A MIDI miniport's capture FIFO: 512 bytes in arrival order, bytes beyond
// its capacity dropped; touched only under its spin lock, which its users
// take around each operation.

#include "platform/kernel/SpinLock.h"

#include <cstdint>

namespace wdm {

class MidiFifo {
public:
    static constexpr uint32_t kCapacity = 512;

    kernel::SpinLock mLock;

    // Under mLock. The bytes that fit go in; the rest are dropped.
    uint32_t Put(const uint8_t* bytes, uint32_t count);
    uint32_t Take(uint8_t* into, uint32_t length);
    void Empty() { mHead = mCount = 0; }
    uint32_t Count() const { return mCount; }

private:
    uint8_t mBytes[kCapacity] = {};
    uint32_t mHead = 0;
    uint32_t mCount = 0;
};

} // namespace wdm
