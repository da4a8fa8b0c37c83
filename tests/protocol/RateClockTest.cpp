/*
 * Checks the rate and clock register value, clock source in the low byte and rate code in the next
 * byte, and which values are decoded back. It also checks the rate class threshold and the bit for
 * each surface mode.
 */
#include "protocol/RateClock.h"
#include "protocol/ValueCodes.h"

#include <gtest/gtest.h>

using namespace protocol;

TEST(RateClock, ValueIsClockOrRateCode)
{
    const struct {
        uint32_t clock, hz, value;
    } cases[] = {{1, 44100, 0x101}, {2, 48000, 0x202}, {3, 88200, 0x8103}, {4, 96000, 0x8204}, {1, 32000, 0x1},
                 // A clock value past its field never reaches the rate bits.
                 {0x100, 44100, 0x100}, {0x1FF, 48000, 0x2FF}, {0xFFFFFF02, 96000, 0x8202}};
    for (const auto& c : cases) {
        EXPECT_EQ(RateClockValue(c.clock, c.hz), c.value);
    }
}

TEST(RateClock, ReadBackTakesOnlyKnownCodes)
{
    const struct {
        uint32_t value;
        // Each optional is decoded on its own: a clock outside 1-4 or an unknown rate code leaves
        // just that part empty.
        uint32_t clock, hz; // 0: not taken
    } cases[] = {
        {0x101, 1, 44100}, {0x204, 4, 48000}, {0x8102, 2, 88200}, {0x8203, 3, 96000},
        {0x000, 0, 0},     {0x105, 0, 44100}, {0x300, 0, 0},      {0x8000, 0, 0},
        {0x7, 0, 0},       {0xFFFF0201, 1, 48000},
    };
    for (const auto& c : cases) {
        const RateClockReading r = DecodeRateClock(c.value);
        EXPECT_EQ(r.mClockSource.value_or(0), c.clock) << std::hex << c.value;
        EXPECT_EQ(r.mSampleRate.value_or(0), c.hz) << std::hex << c.value;
    }
}

TEST(RateClock, RateClassAndSurfaceModeBit)
{
    EXPECT_EQ(RateClassValue(44100), 13u);
    // Rates up to 50000 are class 13, higher rates class 26.
    EXPECT_EQ(RateClassValue(50000), 13u);
    EXPECT_EQ(RateClassValue(50001), 26u);
    EXPECT_EQ(RateClassValue(96000), 26u);
    // Modes 1-5 give bits 1 through 16; 0, 6 and anything larger give 0.
    const uint32_t bits[7] = {0, 1, 2, 4, 8, 16, 0};
    for (uint32_t p = 0; p < 7; ++p) {
        EXPECT_EQ(SurfaceModeBit(p), bits[p]) << p;
    }
    EXPECT_EQ(SurfaceModeBit(0xFFFFFFFF), 0u);
}
