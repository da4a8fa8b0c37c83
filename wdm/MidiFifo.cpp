/*
 * Implements a ring buffer. Put writes at (mHead + mCount) % kCapacity until full, and Take reads
 * from mHead. With mHead 510 and mCount 1, three bytes put land at 511, 0 and 1.
 */
#include "wdm/MidiFifo.h"

namespace wdm {

uint32_t MidiFifo::Put(const uint8_t* bytes, uint32_t count)
{
    uint32_t put = 0;
    for (; put < count && mCount < kCapacity; ++put, ++mCount) {
        mBytes[(mHead + mCount) % kCapacity] = bytes[put];
    }
    return put;
}

uint32_t MidiFifo::Take(uint8_t* into, uint32_t length)
{
    uint32_t taken = 0;
    for (; taken < length && mCount > 0; ++taken, --mCount) {
        into[taken] = mBytes[mHead];
        mHead = (mHead + 1) % kCapacity;
    }
    return taken;
}

} // namespace wdm
