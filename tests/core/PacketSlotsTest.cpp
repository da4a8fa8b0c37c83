/*
 * Checks CarvePacketSlots, which hands out fixed-size packet slots from an array of packet pages
 * and continues across calls through a SlotCursor. Pages allocates each page aligned to
 * kMemoryPageBytes and frees it at the end, and PageOf finds the page that fully holds a slot. The
 * tests check that two lists carved in turn share the pages without overlap and never straddle a
 * memory-page boundary, and that a null page address stops carving with the remaining slots left
 * null.
 */
#include "busdriver/core/PacketSlots.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

using namespace core;

namespace {

struct Pages {
    explicit Pages(uint32_t count) : records(count)
    {
        for (PacketPage& page : records) {
            // Aligned to a memory page, so the boundary check matches real page boundaries.
            // mHandle mirrors the address so a test can restore a nulled one.
            page.mAddress = static_cast<uint8_t*>(std::aligned_alloc(kMemoryPageBytes, kPacketPageBytes));
            page.mHandle = page.mAddress;
        }
    }
    ~Pages()
    {
        for (PacketPage& page : records) {
            std::free(page.mAddress);
        }
    }
    // The page that holds [slot, slot + bytes), or -1.
    int PageOf(const uint8_t* slot, uint32_t bytes) const
    {
        for (size_t p = 0; p < records.size(); ++p) {
            const uint8_t* base = records[p].mAddress;
            if (slot >= base && slot + bytes <= base + kPacketPageBytes) {
                return int(p);
            }
        }
        return -1;
    }
    std::vector<PacketPage> records;
};

} // namespace

TEST(PacketSlots, BothListsOfEitherSizeStayInsidePagesAndNeverCrossA4096Boundary)
{
    // Both slot sizes run the same checks, each on fresh pages with a fresh cursor.
    for (uint32_t bytes : {kReceivePacketBytes, kTransmitPacketBytes}) {
        Pages pages(kPacketPagesPerDirection);
        uint8_t* listA[kSlotsPerList];
        uint8_t* listB[kSlotsPerList];
        SlotCursor cursor;
        ASSERT_TRUE(CarvePacketSlots(pages.records.data(), kPacketPagesPerDirection, cursor, bytes, listA, kSlotsPerList));
        // The second call goes on from where the cursor left the first, so list B follows list A
        // in the same pages.
        ASSERT_TRUE(CarvePacketSlots(pages.records.data(), kPacketPagesPerDirection, cursor, bytes, listB, kSlotsPerList));

        std::vector<uint8_t*> all(listA, listA + kSlotsPerList);
        all.insert(all.end(), listB, listB + kSlotsPerList);
        std::vector<uint32_t> perPage(kPacketPagesPerDirection, 0);
        for (size_t k = 0; k < all.size(); ++k) {
            const int page = pages.PageOf(all[k], bytes);
            ASSERT_GE(page, 0) << "slot " << k << " of " << bytes;
            const size_t offset = size_t(all[k] - pages.records[page].mAddress);
            // The slot's first and last bytes lie in the same memory page.
            EXPECT_EQ(offset / kMemoryPageBytes, (offset + bytes - 1) / kMemoryPageBytes) << "slot " << k;
            if (k > 0) {
                const int previous = pages.PageOf(all[k - 1], bytes);
                // Within one page slots go upward without overlap; moving to a new page goes to
                // the very next one and starts at its offset 0.
                if (previous == page) {
                    EXPECT_GE(all[k], all[k - 1] + bytes) << "slot " << k << " overlaps the one before";
                } else {
                    EXPECT_EQ(page, previous + 1);
                    EXPECT_EQ(offset, 0u);
                }
            }
            ++perPage[page];
        }
        for (uint32_t p = 0; p < 68; ++p) {
            EXPECT_EQ(perPage[p], 12u) << "page " << p;
        }
        // Both lists hold 824 slots. 68 full pages take 816, leaving 8 in page 68, and page 69 is
        // not touched.
        EXPECT_EQ(perPage[68], 824u - 68 * 12);
        EXPECT_EQ(perPage[69], 0u);
        EXPECT_EQ(listA[0], pages.records[0].mAddress);
        // 412 = 34 * 12 + 4: list B starts with the fifth slot of page 34, the
        // second in its second 4096 bytes.
        EXPECT_EQ(listB[0], pages.records[34].mAddress + kMemoryPageBytes + bytes);
    }
}

TEST(PacketSlots, RunningOutOfPagesLeavesTheRestNull)
{
    // Carving more slots than two pages hold, with the second page's address nulled.
    Pages pages(2);
    pages.records[1].mAddress = nullptr; // a page that was not granted
    uint8_t* slots[30];
    SlotCursor cursor;
    // Only page 0's 12 slots are filled; the rest stay null and the call returns false.
    EXPECT_FALSE(CarvePacketSlots(pages.records.data(), 2, cursor, kReceivePacketBytes, slots, 30));
    for (int k = 0; k < 12; ++k) {
        EXPECT_NE(slots[k], nullptr);
    }
    for (int k = 12; k < 30; ++k) {
        EXPECT_EQ(slots[k], nullptr);
    }
    // The address is restored from mHandle so the destructor frees the page.
    pages.records[1].mAddress = static_cast<uint8_t*>(pages.records[1].mHandle);
}
