#include "busdriver/core/PacketSlots.h"

namespace core {

bool CarvePacketSlots(const PacketPage* pages, uint32_t pageCount, SlotCursor& cursor, uint32_t slotBytes,
                      uint8_t** slots, uint32_t count)
{
    for (uint32_t k = 0; k < count; ++k) {
        if (cursor.mPage >= pageCount || pages[cursor.mPage].mAddress == nullptr) {
            for (uint32_t rest = k; rest < count; ++rest) {
                slots[rest] = nullptr;
            }
            return false;
        }
        slots[k] = pages[cursor.mPage].mAddress + cursor.mOffset;
        cursor.mOffset += slotBytes;
        // A packet that would reach the next 4096-byte page, even just to its
        // first byte, starts there instead.
        if (cursor.mOffset / kMemoryPageBytes != (cursor.mOffset + slotBytes) / kMemoryPageBytes) {
            cursor.mOffset = (cursor.mOffset / kMemoryPageBytes + 1) * kMemoryPageBytes;
        }
        if (cursor.mOffset >= kPacketPageBytes) {
            ++cursor.mPage;
            cursor.mOffset = 0;
        }
    }
    return true;
}

} // namespace core
