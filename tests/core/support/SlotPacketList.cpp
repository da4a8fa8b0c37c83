/*
 * Backs one simulated bus packet list with the core's slot table. Prepare records the slots, count
 * and lengths, and SlotAt returns one slot at a time.
 */
#include "tests/core/support/SlotPacketList.h"

#include <algorithm>

namespace coretest {

void SlotPacketList::Prepare(uint8_t* const* slots, uint32_t count, const uint32_t* lengths)
{
    mSlots = slots;
    // The count is clipped so that mLengths is never overrun.
    mCount = std::min(count, core::kPacketsPerList);
    for (uint32_t i = 0; i < mCount; ++i) {
        mLengths[i] = mTransmit ? lengths[i] : core::kRxSlotBytes;
    }
}

sim::IsochPacketList::Slot SlotPacketList::SlotAt(size_t index)
{
    return Slot{mSlots[index], mLengths[index], uint8_t(core::kTxTag), 0};
}

} // namespace coretest
