#include "protocol/InputMonitor.h"

#include <gtest/gtest.h>

using namespace protocol;

TEST(MonitorControl, PacksStateInputPanAndGain)
{
    const struct {
        InputMonitorRequest request;
        uint32_t word;
    } cases[] = {
        {{3, 1, 0x20000000, 0x40000000}, 0x03808000}, // 0 dB, centre
        {{3, 0, 0x20000000, 0x40000000}, 0x83808000}, // monitoring off
        {{0, 1, 0, 0}, 0x00000000},
        {{0, 1, 0, 0x7FFFFFFF}, 0x00FF0000},          // pan clamps to 0xFF
        {{0, 1, 0xFFFFFFFF, 0}, 0x00000000},          // gain wraps to 0x1FFF: 0
        {{0, 1, 0x7FFFFFFF, 0}, 0x0000FFFF},          // gain clamps
        {{0, 1, 0, 0xFFFFFFFF}, 0x00000000},          // pan wraps to 0x3FFFFF: 0
        {{0, 1, 0, 0x7FC00000}, 0x00FF0000},          // pan reaches the clamp exactly
        {{0x7F, 1, 0, 0}, 0x7F000000},
        {{0x80, 1, 0, 0}, 0x80000000},                // the input is ORed in whole
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MonitorControl(c.request), c.word)
            << std::hex << c.request.mInput << " " << c.request.mState << " " << c.request.mGain << " " << c.request.mPan;
    }
}
