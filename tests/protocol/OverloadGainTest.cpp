/*
 * Checks the overload gain table, the register value built from a table entry, and the mapping of
 * a gain back to its nearest entry. Entry i is the Q15 gain of -i/10 dB, rounded, and the register
 * puts the gain in the upper 16 bits over a fixed low half 0x104.
 */
#include "protocol/OverloadGain.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace protocol;

TEST(OverloadGain, TableIsTheRoundedQ15Gain)
{
    for (uint32_t i = 0; i < kOverloadEntries; ++i) {
        EXPECT_EQ(kOverloadGain[i], std::lround(32767.0 * std::pow(10.0, -double(i) / 200.0))) << i;
    }
    EXPECT_EQ(kOverloadGain[0], 32767);
    EXPECT_EQ(kOverloadGain[25], 24572);
    EXPECT_EQ(kOverloadGain[50], 18426);
}

TEST(OverloadGain, RegisterValueClampsTheIndex)
{
    EXPECT_EQ(OverloadRegisterValue(0), 32767u << 16 | 0x104);
    EXPECT_EQ(OverloadRegisterValue(25), 24572u << 16 | 0x104);
    EXPECT_EQ(OverloadRegisterValue(50), 18426u << 16 | 0x104);
    // Indices past 50 use the last entry, 18426.
    EXPECT_EQ(OverloadRegisterValue(51), 18426u << 16 | 0x104);
    EXPECT_EQ(OverloadRegisterValue(0xFFFFFFFF), 18426u << 16 | 0x104);
}

TEST(OverloadGain, NearestIndexPrefersTheLowerOnATie)
{
    const struct {
        uint32_t gain, index;
    } cases[] = {
        {32767, 0},
        {0xFFFF, 0},
        {0, 50},
        {18426, 50},
        {24572, 25},
        {24573, 25},
        {29037, 10},                  // entries 10 and 11 are 29204 and 28869
        {29036, 11},
        {(32767 + 32392) / 2 + 1, 0}, // 32580: 187 and 188 away
        {32580 - 1, 1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NearestOverloadIndex(c.gain), c.index) << c.gain;
    }
    // An exact tie: a gain at the same distance from two entries.
    const uint32_t a = kOverloadGain[20], b = kOverloadGain[21]; // 26028, 25730: 298 apart
    // 25879 lies 149 from each entry, and the lower index 20 is taken.
    EXPECT_EQ(NearestOverloadIndex((a + b) / 2), 20u);
    // Reading back takes the gain from the upper 16 bits and maps it to its entry.
    EXPECT_EQ(OverloadIndexFromRegister(uint32_t(kOverloadGain[37]) << 16 | 0x104), 37u);
}
