// The stream codes of WdmAudioInterface: channel count, width flags and the
// frame size they make, and the slot of a stream.
#include "protocol/WdmAudioInterface.h"

#include <gtest/gtest.h>

namespace {

using namespace protocol;

TEST(WdmAudioInterface, AFormatCodeGivesItsSampleAndFrameSize)
{
    const struct Row {
        StreamFormatCode code;
        uint32_t channels;
        uint32_t sampleBytes;
        uint32_t frameBytes;
    } rows[] = {
        {STREAM_16BIT | 2, 2, 2, 4},
        {STREAM_24BIT | 2, 2, 3, 6},
        {STREAM_32BIT | 2, 2, 4, 8},
        {STREAM_CAPTURE | STREAM_24BIT | 2, 2, 3, 6}, // 0x1202
        {STREAM_24BIT | 1, 1, 3, 3},
        {STREAM_16BIT | 8, 8, 2, 16},
        {2, 2, 0, 8},                                   // no width flag: not converted, 4 bytes a channel
        {STREAM_16BIT | STREAM_24BIT | 2, 2, 2, 4},     // several flags: the first of 16, 24, 32
        {STREAM_24BIT | STREAM_32BIT | 2, 2, 3, 6},
        {STREAM_16BIT, 0, 2, 0},
    };
    for (const Row& row : rows) {
        EXPECT_EQ(StreamChannelCount(row.code), row.channels) << std::hex << row.code;
        EXPECT_EQ(StreamSampleBytes(row.code), row.sampleBytes) << std::hex << row.code;
        EXPECT_EQ(StreamFrameBytes(row.code), row.frameBytes) << std::hex << row.code;
    }
}

TEST(WdmAudioInterface, AStreamsSlotIsItsIndexTimesTwoPlusItsDirection)
{
    EXPECT_EQ(StreamSlot(0, kWdmRender), 0u);
    EXPECT_EQ(StreamSlot(0, kWdmCapture), 1u);
    EXPECT_EQ(StreamSlot(8, kWdmCapture), 17u);
    EXPECT_EQ(StreamSlot(kWdmDeviceIndices - 1, kWdmCapture), kWdmStreamSlots - 1);
}

} // namespace
