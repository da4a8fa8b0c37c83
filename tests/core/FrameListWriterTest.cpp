/*
 * Tests FrameListWriter, which describes packets of audio blocks as segments in two frame lists,
 * current and next, each holding bufferFrames frames. A packet that crosses the end of the current
 * list is split, with the rest going into the next list. A packet the two lists cannot hold is
 * refused and leaves both lists unchanged. The writer also refuses once kMaxSegments segments are
 * used. Half gives each packet a fixed place in memory so segments can be traced back to a packet
 * and block.
 */
#include "busdriver/core/FrameListWriter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using core::FrameList;
using core::FrameListWriter;
using core::kMaxSegments;

// Each block counts as one frame, so a packet of n blocks adds n frames.
constexpr uint32_t kBlockBytes = 12;

// A segment is identified by packet index, first block within that packet, and frame count.
struct Segment {
    uint32_t packet;
    uint32_t firstBlock;
    uint32_t frames;
    friend bool operator==(const Segment&, const Segment&) = default;
};

// Packets of a half, each at its own place, and the two lists they fill.
struct Half {
    explicit Half(uint32_t bufferFrames) : mBufferFrames(bufferFrames)
    {
        mCurrent.mCapacity = mNext.mCapacity = bufferFrames;
    }
    // Each packet gets room for 200 blocks (2400 bytes), and there is room for 8 packets.
    uint8_t* Packet(uint32_t i) { return mMemory + size_t(i) * 200 * kBlockBytes; }

    // Each segment's data pointer is mapped back to a place: offset/2400 gives the packet and the
    // remainder /12 gives the block. Offset 4848 gives packet 2, block 4.
    std::vector<Segment> Segments(const FrameList& list)
    {
        std::vector<Segment> out;
        for (uint32_t s = 0; s < list.mSegmentCount; ++s) {
            const size_t offset = size_t(list.mSegmentData[s] - mMemory);
            const uint32_t packet = uint32_t(offset / (200 * kBlockBytes));
            out.push_back({packet, uint32_t(offset % (200 * kBlockBytes) / kBlockBytes), list.mSegmentFrames[s]});
        }
        return out;
    }

    uint32_t mBufferFrames;
    FrameList mCurrent = {};
    FrameList mNext = {};
    alignas(4) uint8_t mMemory[8 * 200 * kBlockBytes] = {};
};

TEST(FrameListWriter, SplitsThePacketThatCrossesTheBufferBoundary)
{
    struct Row {
        const char* name;
        uint32_t bufferFrames;
        uint32_t spill; // frames the current list already holds
        std::vector<uint32_t> blocks;
        std::vector<Segment> current;
        std::vector<Segment> next;
    };
    // With a 16-frame buffer, packets of 6, 6 and 6 put 12 frames in current. Four blocks of
    // packet 2 complete it, and its last 2 blocks start the next list at block 4. Packets of 0
    // blocks add no segment.
    const Row rows[] = {
        {.name = "exact fit", .bufferFrames = 12, .spill = 0, .blocks = {6, 6},
         .current = {{0, 0, 6}, {1, 0, 6}}, .next = {}},
        {.name = "split inside a packet", .bufferFrames = 16, .spill = 0, .blocks = {6, 6, 6},
         .current = {{0, 0, 6}, {1, 0, 6}, {2, 0, 4}}, .next = {{2, 4, 2}}},
        {.name = "boundary after a packet", .bufferFrames = 12, .spill = 0, .blocks = {6, 6, 5},
         .current = {{0, 0, 6}, {1, 0, 6}}, .next = {{2, 0, 5}}},
        {.name = "spill completes early", .bufferFrames = 12, .spill = 5, .blocks = {5, 6},
         .current = {{0, 0, 5}, {1, 0, 2}}, .next = {{1, 2, 4}}},
        {.name = "current already complete", .bufferFrames = 12, .spill = 12, .blocks = {6},
         .current = {}, .next = {{0, 0, 6}}},
        {.name = "empty packets", .bufferFrames = 12, .spill = 0, .blocks = {0, 6, 0, 6},
         .current = {{1, 0, 6}, {3, 0, 6}}, .next = {}},
    };
    for (const Row& row : rows) {
        Half half(row.bufferFrames);
        // Presetting mFrames without segments models frames already held, so the writer's room in
        // the current list is bufferFrames minus mFrames.
        half.mCurrent.mFrames = row.spill;
        FrameListWriter writer(half.mCurrent, half.mNext, row.bufferFrames);
        for (uint32_t i = 0; i < row.blocks.size(); ++i) {
            EXPECT_TRUE(writer.Describe(half.Packet(i), row.blocks[i], kBlockBytes)) << row.name;
        }
        EXPECT_EQ(half.Segments(half.mCurrent), row.current) << row.name;
        EXPECT_EQ(half.Segments(half.mNext), row.next) << row.name;
        EXPECT_LE(half.mNext.mFrames, row.bufferFrames) << row.name;
    }
}

TEST(FrameListWriter, RefusesWhatTheTwoListsCannotHold)
{
    struct Row {
        const char* name;
        std::vector<uint32_t> blocks;
        uint32_t refused; // index of the first packet refused
    };
    // With buffers of 12, four 6-frame packets fill both lists and the fifth is refused. A
    // 30-frame packet would leave 18 for next, so it is refused. Two 12-frame packets fill both
    // lists, so a third is refused.
    const Row rows[] = {
        {"second split", {6, 6, 6, 6, 6}, 4},   // 30 frames over two buffers of 12
        {"more than a buffer past the boundary", {30}, 0},
        {"a full next list takes no more", {12, 12, 1}, 2},
    };
    for (const Row& row : rows) {
        Half half(12);
        FrameListWriter writer(half.mCurrent, half.mNext, 12);
        for (uint32_t i = 0; i < row.blocks.size(); ++i) {
            // Both lists are snapshotted so a refused packet can be checked to leave segment
            // counts and next's frames untouched. The row stops at its first refusal.
            const FrameList before[2] = {half.mCurrent, half.mNext};
            const bool described = writer.Describe(half.Packet(i), row.blocks[i], kBlockBytes);
            EXPECT_EQ(described, i < row.refused) << row.name << " packet " << i;
            if (!described) {
                EXPECT_EQ(half.mCurrent.mSegmentCount, before[0].mSegmentCount) << row.name;
                EXPECT_EQ(half.mNext.mSegmentCount, before[1].mSegmentCount) << row.name;
                EXPECT_EQ(half.mNext.mFrames, before[1].mFrames) << row.name;
                break;
            }
        }
        EXPECT_LE(half.mCurrent.mFrames, 12u);
        EXPECT_LE(half.mNext.mFrames, 12u);
    }
}

TEST(FrameListWriter, NeverDescribesPastTheLastSegment)
{
    Half half(2048);
    FrameListWriter writer(half.mCurrent, half.mNext, 2048);
    // One-frame packets use up all kMaxSegments segments while the frame count stays far below
    // 2048, so the later refusal comes from the segment limit, not from frames.
    for (uint32_t i = 0; i < kMaxSegments; ++i) {
        ASSERT_FALSE(writer.Full());
        ASSERT_TRUE(writer.Describe(half.Packet(0), 1, kBlockBytes));
    }
    EXPECT_TRUE(writer.Full());
    EXPECT_FALSE(writer.Describe(half.Packet(0), 1, kBlockBytes));
    // No split happened, so every segment and frame stayed in the current list.
    EXPECT_EQ(half.mCurrent.mSegmentCount, kMaxSegments);
    EXPECT_EQ(half.mCurrent.mFrames, kMaxSegments);
}

} // namespace
