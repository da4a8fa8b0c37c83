/*
 * Checks the flash status word, state in the low byte and CRC in the upper half, and the capacity
 * of each flash partition.
 */
#include "protocol/UnitRegisters.h"

#include <gtest/gtest.h>

using namespace protocol;

TEST(FlashStatus, StateInTheLowByteCrcInTheUpperHalf)
{
    const uint32_t word = FlashStatusWord(kFlashStateDone, 0xBEEF);
    EXPECT_EQ(word, 0xBEEF000Fu);
    EXPECT_EQ(FlashStatusState(word), kFlashStateDone);
    EXPECT_EQ(FlashStatusCrc(word), 0xBEEF);
    // A state of 0x1FF is cut to its low byte, 0xFF.
    EXPECT_EQ(FlashStatusState(FlashStatusWord(0x1FF, 0)), 0xFFu) << "a state is one byte";
}

TEST(FlashStatus, OnlyPartitionsOneAndTwoHaveACapacity)
{
    const struct {
        uint32_t partition, capacity;
    } cases[] = {{0, 0}, {1, 512 * 1024}, {2, 1024 * 1024}, {3, 0}, {0xFFFFFFFF, 0}};
    for (const auto& c : cases) {
        EXPECT_EQ(FlashPartitionCapacity(c.partition), c.capacity) << c.partition;
    }
}
