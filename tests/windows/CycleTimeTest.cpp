// Bus cycle-time arithmetic: seconds in bits 25-31, cycles in bits 12-24,
// the offset in bits 0-11.
#include "busdriver/windows/CycleTime.h"

#include <gtest/gtest.h>

namespace {

using windows::AddCycles;
using windows::CycleTimePassed;

// The shifts do no masking, so seconds must stay below 128, cycles below 8192 and the offset below
// 4096, or the fields overlap.
constexpr uint32_t Time(uint32_t seconds, uint32_t cycles, uint32_t offset = 0)
{
    return seconds << 25 | cycles << 12 | offset;
}

TEST(CycleTime, AddCyclesCarriesIntoSecondsAndWraps)
{
    struct Case {
        uint32_t time;
        uint32_t n;
        uint32_t expected;
    };
    // Cycles carry into seconds at 8000. Time(3, 7000) + 1000 gives Time(4, 0), and Time(3, 100) +
    // 24000 carries three times to give Time(6, 100). Seconds wrap modulo 128: Time(127, 7999) +
    // 4096 is 12095 cycles, which is one second and 4095 cycles, so seconds reach 128 and wrap to
    // 0. The offset field passes through unchanged.
    const Case cases[] = {
        {Time(0, 0), 4096, Time(0, 4096)},
        {Time(3, 7000), 999, Time(3, 7999)},
        {Time(3, 7000), 1000, Time(4, 0)},
        {Time(3, 100), 8000, Time(4, 100)},
        {Time(3, 100), 24000, Time(6, 100)},
        {Time(127, 7999), 4096, Time(0, 4095)},
        {Time(127, 0), 8000, Time(0, 0)},
        {Time(5, 10, 0xABC), 5, Time(5, 15, 0xABC)},
        {Time(9, 9), 0, Time(9, 9)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(AddCycles(c.time, c.n), c.expected) << std::hex << c.time << " + " << std::dec << c.n;
    }
}

TEST(CycleTime, PassedWhenTheSignedDifferenceIsAboveZero)
{
    struct Case {
        uint32_t now;
        uint32_t start;
        bool passed;
    };
    // Only a strictly later time counts as passed, so equal times give false. Time(0, 5) against
    // Time(127, 7990) is true because the wrap makes the signed difference positive, while the
    // reverse pair is false.
    const Case cases[] = {
        {Time(1, 100), Time(1, 101), false},
        {Time(1, 101), Time(1, 101), false},
        {Time(1, 102), Time(1, 101), true},
        {Time(2, 0), Time(1, 7999), true},
        {Time(0, 5), Time(127, 7990), true},  // across the 128-second wrap
        {Time(127, 7990), Time(0, 5), false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CycleTimePassed(c.now, c.start), c.passed) << std::hex << c.now << " " << c.start;
    }
}

} // namespace
