// The HUI emulation as a host drives it: zone text, the version request and
// the ping, zone and port LEDs, and fader pairs.
#include "tests/core/support/SurfaceSupport.h"

#include "busdriver/core/SurfaceLeds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace coretest;

namespace {

struct HuiSurface : CapturedSurface {
    // Every HUI test uses a layout-B surface in HUI mode.
    HuiSurface() : CapturedSurface(core::SurfaceLayout::B, core::kModeHui) {}
};

} // namespace

TEST(HuiProtocol, ZonesWriteTenCellsEachOnTheirLine)
{
    HuiSurface captured;
    // Zone 4's two characters land at cell 55. Each SysEx that writes counts as one display
    // change.
    captured.FeedHost("F0 00 00 66 05 00 12 04 41 42 F7");
    EXPECT_EQ(captured.Cells(55, 2), "AB");
    EXPECT_EQ(captured.DisplayChanges(), 1u);

    // The eleventh byte after a zone byte is the next zone.
    captured.FeedHost("F0 00 00 66 05 00 12 03 30 31 32 33 34 35 36 37 38 39 07 5A F7");
    EXPECT_EQ(captured.Cells(30, 10), "0123456789");
    EXPECT_EQ(captured.Cells(85, 1), "Z");
    EXPECT_EQ(captured.DisplayChanges(), 2u);
}

TEST(HuiProtocol, AZonePastSevenOrAWrongSubIdLeavesTheFrame)
{
    HuiSurface captured;
    const std::string before = captured.Cells(0, 110);
    // The frames are zone 9, a 01 in the sixth byte, and a 06 model byte. None of them changes any
    // of the 110 cells or the change count.
    captured.FeedHost("F0 00 00 66 05 00 12 09 41 F7");
    captured.FeedHost("F0 00 00 66 05 01 12 00 41 F7");
    captured.FeedHost("F0 00 00 66 06 00 12 00 41 F7");
    EXPECT_EQ(captured.Cells(0, 110), before);
    EXPECT_EQ(captured.DisplayChanges(), 0u);
}

TEST(HuiProtocol, VersionRequestAndPingAreAnswered)
{
    HuiSurface captured;
    captured.FeedHost("F0 00 00 66 05 00 1A 00 F7");
    EXPECT_EQ(captured.TakeSent(), "F0 00 00, 66 14 13, 00 56 31, 2E 30 30, 00 F7");
    // Only 90 00 00 is a ping. A nonzero velocity, note 01 or channel 2 gets no answer.
    captured.FeedHost("90 00 00");
    EXPECT_EQ(captured.TakeSent(), "90 00 7F");
    captured.FeedHost("90 00 01, 90 01 00, 91 00 00");
    EXPECT_EQ(captured.TakeSent(), "");
}

TEST(HuiProtocol, ZoneAndPortSetTheMappedLed)
{
    struct Case {
        uint8_t mZone;
        uint8_t mPort;
        const char* mLeds;
    };
    // Ports 40 to 47 turn on the LED mapped to their zone and port, and some pairs map to none.
    // Port 52 lights the same LED as 42, so bit 4 plays no part in the choice.
    const Case cases[] = {
        {3, 0x42, "45=127"}, {0, 0x41, "58=127"}, {7, 0x47, "57=127"}, {5, 0x43, "39=127"}, {13, 0x45, "8=127"},
        {13, 0x46, "8=127"}, {14, 0x43, "4=127"}, {24, 0x41, "73=127"}, {24, 0x40, "68=127"}, {27, 0x47, "67=127"},
        {28, 0x44, "13=127"}, {10, 0x41, "14=127"}, {10, 0x42, ""}, {0x7F, 0x41, ""}, {3, 0x44, ""}, {3, 0x52, "45=127"},
    };
    for (const Case& c : cases) {
        HuiSurface captured;
        uint8_t before[core::kSurfaceLedStates];
        std::memcpy(before, captured.surface().mLedState, sizeof before);
        const uint32_t calls = captured.SetLedCalls();
        char text[32];
        std::snprintf(text, sizeof text, "B0 0C %02X, B0 2C %02X", c.mZone, c.mPort);
        captured.FeedHost(text);
        EXPECT_EQ(captured.LedStatesChangedFrom(before), c.mLeds) << text;
        // SetLed is called for every port message, even one whose pair maps to no LED.
        EXPECT_GT(captured.SetLedCalls(), calls) << "every port message refreshes: " << text;
    }

    HuiSurface off;
    off.FeedHost("B0 0C 03, B0 2C 42");
    EXPECT_EQ(core::LedState(off.surface(), 45), 0x7F);
    // Port 02 without bit 6 turns off the LED of the zone still selected by the earlier zone byte.
    off.FeedHost("B0 2C 02");
    EXPECT_EQ(core::LedState(off.surface(), 45), 0);
}

TEST(HuiProtocol, FaderPairsMoveTheFaderOnTheLowerHalf)
{
    HuiSurface captured;
    // The high byte alone moves nothing. The low byte completes the pair, and later pairs send the
    // high byte again.
    captured.FeedHost("B0 02 40");
    EXPECT_EQ(captured.TakeFaderSets(), "");
    captured.FeedHost("B0 22 70");
    EXPECT_EQ(captured.TakeFaderSets(), "2:518");
    captured.FeedHost("B0 02 41");
    captured.FeedHost("B0 22 00");
    EXPECT_EQ(captured.TakeFaderSets(), "2:520");
    // A pair on channel 2 and the 08/28 pair move no fader.
    captured.FeedHost("B1 02 40, B0 08 40, B0 28 40");
    EXPECT_EQ(captured.TakeFaderSets(), "");
}
