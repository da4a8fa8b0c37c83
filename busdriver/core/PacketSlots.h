#pragma once
// Carving packet slots out of packet pages: consecutive slots, none crossing a
// 4096-byte boundary (so each packet is one physically contiguous piece).

#include "busdriver/core/PlatformTypes.h"

#include <cstdint>

namespace core {

inline constexpr uint32_t kPacketPageBytes = 16384;
inline constexpr uint32_t kPacketPagesPerDirection = 70;
inline constexpr uint32_t kMemoryPageBytes = 4096;
inline constexpr uint32_t kSlotsPerList = 412;
inline constexpr uint32_t kReceivePacketBytes = 1220;
inline constexpr uint32_t kTransmitPacketBytes = 1088;

// Where the next slot goes: a page and an offset in it.
struct SlotCursor {
    uint32_t mPage = 0;
    uint32_t mOffset = 0;
};

// Gives slots[0..count) their addresses from the cursor on and moves the
// cursor past them. False (and the remaining slots null) when the pages run
// out or a page is missing.
bool CarvePacketSlots(const PacketPage* pages, uint32_t pageCount, SlotCursor& cursor, uint32_t slotBytes,
                      uint8_t** slots, uint32_t count);

// Twelve slots of either size fit in a page; both lists of a direction then
// take 69 of its 70 pages.
inline constexpr uint32_t SlotsPerPacketPage(uint32_t slotBytes)
{
    return (kPacketPageBytes / kMemoryPageBytes) * (kMemoryPageBytes / slotBytes);
}
static_assert(SlotsPerPacketPage(kReceivePacketBytes) == 12 && SlotsPerPacketPage(kTransmitPacketBytes) == 12);
static_assert(2 * kSlotsPerList <= kPacketPagesPerDirection * 12);

} // namespace core
