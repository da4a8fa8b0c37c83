// The surface output ring: in order, across the wrap, and a full ring drops
// and counts rather than waits.
#include "busdriver/core/SurfaceOutputRing.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Stores the low 16 bits of n in the first two bytes, low byte first, so that Number can read the
// sequence back. For example, n = 0x1234 gives the bytes 0x34 and 0x12.
core::SurfaceOutputEntry Entry(uint32_t n)
{
    return {core::SurfaceOutputEntry::kToHost, {uint8_t(n), uint8_t(n >> 8), 0}, 0, 0};
}

uint32_t Number(const core::SurfaceOutputEntry& entry) { return entry.mBytes[0] | uint32_t(entry.mBytes[1]) << 8; }

} // namespace

TEST(SurfaceOutputRing, KeepsOrderAcrossTheWrapAndDropsWhenFull)
{
    auto ring = std::make_unique<core::SurfaceOutputRing>();
    core::SurfaceOutputEntry out{};
    // Pop on an empty ring returns false and leaves the ring as it was.
    EXPECT_FALSE(ring->Pop(out));
    uint32_t next = 0, expected = 0;
    for (uint32_t round = 0; round < 3; ++round) {
        // Each round fills the ring to exactly kSurfaceOutputEntries, so later rounds push and pop
        // across the point where the ring wraps.
        for (uint32_t i = 0; i < core::kSurfaceOutputEntries; ++i) {
            ASSERT_TRUE(ring->Push(Entry(next++)));
        }
        // The push into the full ring must fail. It is counted once per round, which gives the
        // three drops checked at the end.
        EXPECT_FALSE(ring->Push(Entry(0xFFFF))) << "full";
        // Pops all but the last 7 entries, then the while loop drains the rest, so each round
        // starts empty. The comparison is done modulo 0x10000 because Entry keeps only 16 bits.
        for (uint32_t i = 0; i < core::kSurfaceOutputEntries - 7; ++i) {
            ASSERT_TRUE(ring->Pop(out));
            EXPECT_EQ(Number(out), expected++ & 0xFFFF);
        }
        while (ring->Pop(out)) {
            EXPECT_EQ(Number(out), expected++ & 0xFFFF);
        }
    }
    // One refused push per round, over three rounds.
    EXPECT_EQ(ring->Dropped(), 3u);
}
