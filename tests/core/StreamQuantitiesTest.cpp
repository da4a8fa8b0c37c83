/*
 * Checks the pure arithmetic of the stream quantities against tabulated answers, with no device or
 * simulation involved. Each test walks a table of rate and buffer-size inputs through one
 * function, or through AverageRate feeding ClampMeasuredRate. Failures print the rate and size of
 * the row.
 */
#include "busdriver/core/StreamQuantities.h"

#include <gtest/gtest.h>

namespace {

using namespace core;

constexpr uint32_t kRates[] = {44100, 48000, 88200, 96000};
constexpr uint32_t kSizes[] = {32, 64, 128, 256, 512, 1024, 2048};

TEST(StreamQuantities, PacketsPerBufferAtTheNominalRates)
{
    // Rows follow kRates and columns follow kSizes. For example, 48 kHz with 64 frames needs 12
    // packets.
    const uint32_t expected[4][7] = {
        {7, 13, 25, 48, 95, 188, 374},
        {6, 12, 23, 45, 87, 173, 343},
        {4, 7, 13, 25, 48, 95, 188},
        {4, 6, 12, 23, 45, 87, 173},
    };
    for (uint32_t r = 0; r < 4; ++r) {
        for (uint32_t s = 0; s < 7; ++s) {
            EXPECT_EQ(PacketsForFrames(kSizes[s], kRates[r], kSizes[s], kRates[r]), expected[r][s])
                << kRates[r] << " Hz, " << kSizes[s] << " frames";
        }
    }
}

TEST(StreamQuantities, PacketCountsStayWithinAList)
{
    // 412 is the cap for a 2048-frame list at 44.1 kHz, reached both by a slow measured rate and
    // by a huge frame request.
    EXPECT_EQ(PacketsForFrames(2048, 40000, 2048, 44100), 412u); // the slowest measured rate fills a list
    EXPECT_EQ(PacketsForFrames(100000, 44100, 2048, 44100), 412u);
    // A half that ran ahead asks for fewer frames than none: the floor, not
    // a wrapped count.
    EXPECT_EQ(PacketsForFrames(-30, 48000, 64, 48000), 4u);
    EXPECT_EQ(PacketsForFrames(-300, 48000, 2048, 48000), 4u);
}

TEST(StreamQuantities, ExtraPacketsAndFrameLimitsByRateClass)
{
    // At 96 kHz the extra-packet count steps from 1 to 2 between 255 and 256 frames. The limits
    // match the largest totals MeasureRate accepts in the receive tests, such as 82 for 64 frames
    // at 48 kHz.
    struct Row {
        uint32_t rate, frames, extra, limit;
    };
    const Row rows[] = {
        {44100, 32, 1, 48},    {48000, 32, 1, 48},    {48000, 64, 1, 82},    {44100, 64, 1, 82},
        {48000, 128, 2, 160},  {44100, 256, 2, 320},  {48000, 2048, 2, 2560}, {50000, 64, 1, 82},
        {88200, 64, 1, 96},    {96000, 128, 1, 192},  {96000, 255, 1, 382},  {96000, 256, 2, 320},
        {88200, 2048, 2, 2560}, {50001, 32, 1, 48},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ExtraPackets(row.frames, row.rate), row.extra) << row.rate << "/" << row.frames;
        EXPECT_EQ(UpperFrameLimit(row.frames, row.rate), row.limit) << row.rate << "/" << row.frames;
    }
}

TEST(StreamQuantities, NominalFramesPerPacket)
{
    // 44.1 and 48 kHz share 6 frames per packet. 88.2 kHz gets 11 and 96 kHz gets 12.
    const uint32_t expected[] = {6, 6, 11, 12};
    for (uint32_t r = 0; r < 4; ++r) {
        EXPECT_EQ(NominalFramesPerPacket(kRates[r]), expected[r]);
    }
}

TEST(StreamQuantities, BufferSizeInUseKeepsTheFloorOfTheRateClass)
{
    struct Row {
        uint32_t requested, rate, inUse;
    };
    // Requests below the floor are raised: to 32 up to 50000 Hz and to 64 above it. Requests over
    // 2048 are cut to 2048. Zero and 16 are raised too.
    const Row rows[] = {
        {32, 44100, 32},  {32, 48000, 32},   {32, 88200, 64},     {32, 96000, 64},   {16, 48000, 32},
        {0, 96000, 64},   {64, 96000, 64},   {4096, 44100, 2048}, {4096, 96000, 2048}, {256, 88200, 256},
        {32, 50000, 32},  {32, 50001, 64},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(ClampBufferFrames(row.requested, row.rate), row.inUse) << row.requested << " at " << row.rate;
    }
}

// 960000 frames times 8000 is 7.68e9, which is past 2^32. AverageRate(882004, 80000) rounds
// 88200.4 down.
TEST(StreamQuantities, AverageRateNeedsSixtyFourBits)
{
    // Ten seconds at 96 kHz: 960000 frames in 80000 packets.
    EXPECT_EQ(AverageRate(960000, 80000), 96000u);
    EXPECT_EQ(AverageRate(882004, 80000), 88200u);
    // Zero packets give a rate of zero rather than a division.
    EXPECT_EQ(AverageRate(7, 0), 0u);
    // 1870 frames over 374 packets is exactly 40000. 200000 is cut to the 120000 ceiling.
    EXPECT_EQ(ClampMeasuredRate(AverageRate(374 * 5, 374)), 40000u);
    EXPECT_EQ(ClampMeasuredRate(200000), 120000u);
}

} // namespace
