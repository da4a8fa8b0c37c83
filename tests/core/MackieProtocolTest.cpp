// The Mackie Control emulation as a host drives it: display writes and the
// version request, LED notes by mode, motor faders by pitch bend, and the
// parsers of two modes kept apart.
#include "tests/core/support/SurfaceSupport.h"

#include "busdriver/core/NativeSurfaceIds.h"
#include "busdriver/core/SurfaceLeds.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

using namespace coretest;

namespace {

// Formats bytes as upper-case hex pairs joined by spaces, the form TakeSent uses within one
// message.
std::string Hex(const uint8_t* bytes, size_t count)
{
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        char item[4];
        std::snprintf(item, sizeof item, "%02X", bytes[i]);
        text += (text.empty() ? "" : " ") + std::string(item);
    }
    return text;
}

// Each character becomes " XX" with a leading space, so the result can follow a hex header
// directly.
std::string Characters(size_t count, char first = 'A')
{
    std::string text;
    for (size_t i = 0; i < count; ++i) {
        char item[4];
        std::snprintf(item, sizeof item, " %02X", uint8_t(first + i % 26));
        text += item;
    }
    return text;
}

// Gives the letters Characters sends at positions from to from + count - 1, which predicts what a
// cell range holds once positions are skipped.
std::string Cells(size_t count, size_t from, char first = 'A')
{
    std::string text;
    for (size_t i = from; i < from + count; ++i) {
        text += char(first + i % 26);
    }
    return text;
}

} // namespace

TEST(MackieProtocol, ADisplayWriteStoresItsCharactersAndEndsWithOneRevision)
{
    CapturedSurface captured(core::SurfaceLayout::A, core::kModeMackie);
    // The byte after 66 becomes mDeviceByte, and offset 00 puts A and B in cells 0 and 1. A
    // display write sends no reply.
    captured.FeedHost("F0 00 00 66 14 12 00 41 42 F7");
    EXPECT_EQ(captured.Cells(0, 2), "AB");
    EXPECT_EQ(captured.DisplayChanges(), 1u);
    EXPECT_EQ(captured.surface().mDeviceByte, 0x14);
    EXPECT_EQ(captured.TakeSent(), "");
}

TEST(MackieProtocol, TheLinesSkipTheGapAndNothingPastTheEndIsStored)
{
    CapturedSurface captured(core::SurfaceLayout::A, core::kModeMackie);
    // Of 112 characters at offset 0, the first 55 fill cells 0 to 54 and position 55 is skipped.
    // Positions 56 onward fill cells from 55, so position 111, which would land in cell 110, is
    // not stored.
    captured.FeedHost("F0 00 00 66 10 12 00" + Characters(112) + " F7");
    EXPECT_EQ(captured.Cells(0, 55), Cells(55, 0));
    EXPECT_EQ(captured.Cells(55, 55), Cells(55, 56)) << "position 55 dropped, line 2 from position 56";
    EXPECT_NE(captured.surface().mDisplay[110], uint16_t(Cells(1, 111)[0])) << "position 111 dropped";

    CapturedSurface late(core::SurfaceLayout::A, core::kModeMackie);
    const uint16_t before = late.surface().mDisplay[0];
    // Offset 0x70 is 112, past every position. No cell changes, yet the closing F7 still counts
    // one display change.
    late.FeedHost("F0 00 00 66 10 12 70" + Characters(3) + " F7");
    EXPECT_EQ(late.surface().mDisplay[0], before);
    EXPECT_EQ(late.DisplayChanges(), 1u) << "the end of the write still notifies";
}

TEST(MackieProtocol, TheVersionRequestIsAnsweredInFiveGroups)
{
    CapturedSurface captured(core::SurfaceLayout::A, core::kModeMackie);
    captured.FeedHost("F0 00 00 66 14 1A 00 F7");
    const uint8_t* r = core::kHostVersionReply;
    // The first 14 reply bytes go out as four three-byte messages and one two-byte message, which
    // TakeSent separates by commas.
    EXPECT_EQ(captured.TakeSent(), Hex(r, 3) + ", " + Hex(r + 3, 3) + ", " + Hex(r + 6, 3) + ", " + Hex(r + 9, 3) +
                                       ", " + Hex(r + 12, 2));
    captured.FeedHost("F0 00 00 66 14 1A 01 F7");
    EXPECT_EQ(captured.TakeSent(), "");
    captured.FeedHost("F0 00 00 67 14 1A 00 F7");
    EXPECT_EQ(captured.TakeSent(), "") << "a wrong header";
    // With sending dropped the request gets no answer. The parser must still finish that frame so
    // that the next display write is read as a new frame.
    captured.DropSendToHost();
    captured.FeedHost("F0 00 00 66 14 1A 00 F7");
    captured.RestoreSendToHost();
    captured.FeedHost("F0 00 00 66 14 12 00 41 F7");
    EXPECT_EQ(captured.Cells(0, 1), "A") << "the request without a reply still ends the frame";
}

TEST(MackieProtocol, NotesSetTheirLedByModeAndEveryNoteRefreshes)
{
    struct Case {
        const char* mNote;
        uint8_t mMode;
        const char* mLeds;
    };
    // The LED a note reaches depends on the mode, and some notes map in one mode only: 0x4A sets
    // LED 70 in Mackie mode but nothing in variant A. The velocity becomes the state, so 01 gives
    // 1.
    const Case cases[] = {
        {"90 19 7F", core::kModeMackie, "59=127"},
        {"90 00 7F", core::kModeMackie, "50=127"},
        {"90 08 7F", core::kModeHostVariantA, "34=127"},
        {"90 17 7F", core::kModeHostVariantB, "49=127"},
        {"90 4A 7F", core::kModeMackie, "70=127"},
        {"90 51 7F", core::kModeMackie, "69=127"},
        {"90 4A 7F", core::kModeHostVariantA, ""},
        {"90 56 7F", core::kModeHostVariantB, "8=127"},
        {"90 56 7F", core::kModeMackie, ""},
        {"90 65 7F", core::kModeMackie, "8=127"},
        {"90 65 7F", core::kModeHostVariantA, ""},
        {"90 5B 7F", core::kModeHostVariantA, "6=127"},
        {"90 5F 7F", core::kModeMackie, "5=127"},
        {"90 19 01", core::kModeMackie, "59=1"},
        {"91 19 7F", core::kModeMackie, ""},
        {"90 7F 7F", core::kModeMackie, ""},
    };
    for (const Case& c : cases) {
        CapturedSurface captured(core::SurfaceLayout::A, c.mMode);
        uint8_t before[core::kSurfaceLedStates];
        std::memcpy(before, captured.surface().mLedState, sizeof before);
        const uint32_t refreshes = captured.SetLedCalls();
        captured.FeedHost(c.mNote);
        EXPECT_EQ(captured.LedStatesChangedFrom(before), c.mLeds) << c.mNote << " in mode " << int(c.mMode);
        // In these rows the refresh count rises for every note with status 90, unmapped ones
        // included, and never for 91.
        EXPECT_EQ(captured.SetLedCalls() > refreshes, c.mNote[1] == '0') << c.mNote;
    }
}

TEST(MackieProtocol, PitchBendsMoveTheirFader)
{
    struct Case {
        const char* mBend;
        const char* mSets;
    };
    // The 14-bit bend, low byte first, is divided by 16: E3 70 40 is 0x40 × 128 + 0x70 = 8304,
    // giving 519 on fader 3. Channels 9 and 15 move nothing.
    const Case cases[] = {
        {"E3 70 40", "3:519"}, {"E8 00 7F", "8:1016"}, {"E9 00 40", ""}, {"EF 7F 7F", ""}, {"E0 7F 7F", "0:1023"},
    };
    for (const Case& c : cases) {
        CapturedSurface captured(core::SurfaceLayout::A, core::kModeMackie);
        captured.FeedHost(c.mBend);
        EXPECT_EQ(captured.TakeFaderSets(), c.mSets) << c.mBend;
    }
}

TEST(MackieProtocol, ControlChangesDoNothingInPlainMackie)
{
    CapturedSurface captured(core::SurfaceLayout::B, core::kModeMackie);
    uint8_t before[core::kSurfaceLedStates];
    std::memcpy(before, captured.surface().mLedState, sizeof before);
    captured.FeedHost("B0 33 01, B0 37 01, B0 30 01");
    EXPECT_EQ(captured.TakeSent(), "");
    EXPECT_EQ(captured.LedStatesChangedFrom(before), "");
}

TEST(MackieProtocol, ANativeFrameCutByAMackieWriteResumesUntouched)
{
    char header[16];
    std::snprintf(header, sizeof header, "F0 %02X %02X %02X ", core::kNativeHeader[0], core::kNativeHeader[1],
                  core::kNativeHeader[2]);
    CapturedSurface captured(core::SurfaceLayout::A, core::kModeNative);
    captured.FeedHost(std::string(header) + "05 00 41 42 43"); // whole threes
    core::SetSurfaceMode(captured.surface(), core::kModeMackie);
    // Offset 0x38 is position 56, which lands in cell 55 after the skipped position.
    captured.FeedHost("F0 00 00 66 14 12 38 58 59 5A F7");
    core::SetSurfaceMode(captured.surface(), core::kModeNative);
    captured.FeedHost("44 F7");
    // The native frame resumes where it stopped and puts D after ABC; each of the two frames
    // counts one display change.
    EXPECT_EQ(captured.Cells(0, 4), "ABCD");
    EXPECT_EQ(captured.Cells(55, 3), "XYZ");
    EXPECT_EQ(captured.DisplayChanges(), 2u);
}
