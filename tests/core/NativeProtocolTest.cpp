// The native protocol on a surface record of its own: the host's bytes, as
// its MIDI port packs them, through the dispatch, and what the surface does.
#include "tests/core/support/HostMidiStream.h"
#include "tests/core/support/SurfaceSupport.h"

#include "busdriver/core/HostMidiDispatch.h"
#include "busdriver/core/NativeSurfaceIds.h"
#include "busdriver/core/SurfaceLeds.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace coretest;

namespace {

// The native header as the tests write frames: "F0 7D 56 58".
std::string Frame(const std::string& body)
{
    // Holds the three header tokens after F0, each with its trailing space, plus the terminator.
    char header[16];
    std::snprintf(header, sizeof header, "F0 %02X %02X %02X ", core::kNativeHeader[0], core::kNativeHeader[1],
                  core::kNativeHeader[2]);
    // The body is space-separated hex tokens; the frame closes with F7.
    return header + body + " F7";
}

// Packs the hex text into events as the host's MIDI port would and hands each to DispatchHostMidi
// in order, so one frame may span many events and calls.
void Feed(core::SurfaceEmulator& surface, const std::string& hex)
{
    for (const core::MIDIEvent event : PackHostMidi(hex)) {
        core::DispatchHostMidi(surface, event);
    }
}

// Each fader starts at a distinct position, 100*i+5, so any report of positions has known values
// to show.
struct NativeSurface {
    NativeSurface()
    {
        for (uint32_t i = 0; i < core::kSurfaceFaders; ++i) {
            captured.surface().mFaderPos[i] = uint16_t(100 * i + 5);
        }
    }
    core::SurfaceEmulator& surface() { return captured.surface(); }
    CapturedSurface captured;
};

struct CommandCase {
    const char* mName;
    std::string mBytes;
    // mLeds lists only LED states that differ from the start, as index=value. mFaders lists fader
    // sets in order, as fader:value. Empty means none occurred.
    const char* mLeds;   // states that changed
    const char* mFaders; // fader sets
    const char* mSent;
};

} // namespace

TEST(NativeProtocol, CommandsSetLedsFadersAndReports)
{
    const CommandCase cases[] = {
        {"a wrong header byte, then a valid frame", "F0 7D 00 01 15 01 F7 " + Frame("01 15 01"), "4=1", "", ""},
        {"command 2 with only a", Frame("02 03"), "", "", ""},
        {"command 2 with a strip out of range", Frame("02 08 01"), "", "", ""},
        {"command 2, strip 3", Frame("02 03 01"), "45=1", "", ""},
        {"command 1, a = 21", Frame("01 15 01"), "4=1", "", ""},
        {"command 14, a = 124", Frame("0E 7C 01"), "8=1", "", ""},
        {"commands 32-34", Frame("20 01") + " " + Frame("21 05") + " " + Frame("22 01"), "87=1 88=1 89=1", "", ""},
        {"command 16: the filtered positions", Frame("10"), "", "",
         "BF 4F 00, BF 5F 50, BF 41 0D, BF 51 10, BF 42 19, BF 52 50, BF 43 26, BF 53 10, BF 44 32, BF 54 50, "
         "BF 45 3F, BF 55 10, BF 46 4B, BF 56 50, BF 47 58, BF 57 10, BF 4B 64, BF 5B 50"},
        {"command 16 with a parameter", Frame("10 00"), "", "", ""},
        {"command 22 clears all but LED 4", Frame("02 03 01") + " " + Frame("16"), "4=1", "", ""},
        {"command 23 zeroes faders 0-7", Frame("17"), "", "0:0 1:0 2:0 3:0 4:0 5:0 6:0 7:0", ""},
        {"ten parameters abort the frame", Frame("01 15 01 00 00 00 00 00 00 00 00"), "", "", ""},
        {"nine parameters are a command", Frame("01 15 01 00 00 00 00 00 00 00"), "4=1", "", ""},
        {"an unknown command only refreshes", Frame("63 01 02"), "", "", ""},
        {"the identity request", "F0 7E 00 06 01 F7", "", "",
         "F0 7E 00, 06 02 7D, 10 00 01, 00 30 31, 32 30 F7"},
        {"another universal message", "F0 7E 7F 06 01 F7", "", "", ""},
        {"controllers: fader 8", "BF 4B 40 BF 5B 70", "", "8:519", ""},
        {"controllers: fader 0, then fader 1", "BF 4F 40 BF 5F 70 BF 41 7F BF 51 70", "", "0:519 1:1023", ""},
        {"controllers: the upper message clears the low bits", "BF 4F 40 BF 5F 70 BF 4F 41 BF 5F 00", "", "0:519 0:520",
         ""},
        {"controllers: another channel", "B0 4F 40 B0 5F 70", "", "", ""},
        {"controllers: the upper message alone", "BF 43 40", "", "", ""},
        {"a note is ignored", "90 1A 7F", "", "", ""},
    };
    for (const CommandCase& c : cases) {
        // A fresh surface per case, so the LED, fader and sent captures start empty.
        NativeSurface s;
        uint8_t before[core::kSurfaceLedStates];
        // A snapshot of all LED states, so only changes are compared.
        std::memcpy(before, s.surface().mLedState, sizeof before);
        Feed(s.surface(), c.mBytes);
        EXPECT_EQ(s.captured.LedStatesChangedFrom(before), c.mLeds) << c.mName;
        EXPECT_EQ(s.captured.TakeFaderSets(), c.mFaders) << c.mName;
        EXPECT_EQ(s.captured.TakeSent(), c.mSent) << c.mName;
        EXPECT_EQ(s.surface().mNativeState, 0u) << c.mName << ": the parser ends idle";
    }
}

TEST(NativeProtocol, EveryCommandRefreshesAndAnAbortedOneDoesNot)
{
    NativeSurface s;
    Feed(s.surface(), Frame("63"));
    // An unknown command still runs the refresh; the count is the SetLed calls the capture
    // recorded.
    EXPECT_EQ(s.captured.SetLedCalls(), 59u) << "56 states in order, then LEDs 104, 8 and 86";
    Feed(s.surface(), Frame("01 15 01 00 00 00 00 00 00 00 00"));
    // The aborted frame adds no SetLed calls, so an abort skips the refresh as well as the
    // command.
    EXPECT_EQ(s.captured.SetLedCalls(), 59u);
}

TEST(NativeProtocol, TextSevenBitFromAStartPosition)
{
    NativeSurface s;
    // Command 5 writes seven-bit characters from the start position 0x32, which is 50.
    Feed(s.surface(), Frame("05 32 41 42 43 44 45 46 47 48 49 4A"));
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(s.surface().mDisplay[50 + i], 'A' + i);
    }
    // Position 55 is the gap: 'F' is dropped, G-J go to cells 55-58.
    for (uint32_t i = 0; i < 4; ++i) {
        EXPECT_EQ(s.surface().mDisplay[55 + i], 'G' + i);
    }
    EXPECT_EQ(s.surface().mDisplay[59], ' ');
    // One display change for the whole frame, not one per character, and a start below 7F reports
    // no unit event.
    EXPECT_EQ(s.captured.DisplayChanges(), 1u);
    EXPECT_TRUE(s.captured.TakeUnitEvents().empty());
}

TEST(NativeProtocol, StartByte7FSelectsTheUnitAndWritesFromCellZero)
{
    NativeSurface s;
    // 7F as the start does not write at position 127: the text goes from cell 0, and a select unit
    // event with value 2 is reported.
    Feed(s.surface(), Frame("05 7F 41 42"));
    EXPECT_EQ(s.surface().mDisplay[0], 'A');
    EXPECT_EQ(s.surface().mDisplay[1], 'B');
    const auto events = s.captured.TakeUnitEvents();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0], (std::pair<uint16_t, uint16_t>{core::kUnitEventSelect, 2}));
}

TEST(NativeProtocol, SixteenBitTextTakesNibblesAndSkipsTheGap)
{
    NativeSurface s;
    // Command 0x18 takes each character as four nibble bytes, most significant first: 00 00 04 01
    // is 0x0041 and 00 03 0A 09 is 0x03A9. The second frame starts at 0x36, which is 54.
    Feed(s.surface(), Frame("18 00 00 00 04 01 00 03 0A 09"));
    EXPECT_EQ(s.surface().mDisplay[0], 0x0041);
    EXPECT_EQ(s.surface().mDisplay[1], 0x03A9);
    // From position 54: 'X', then four nibbles that position 55 eats, then 'Z'.
    Feed(s.surface(), Frame("18 36 00 00 05 08 00 00 05 09 00 00 05 0A"));
    EXPECT_EQ(s.surface().mDisplay[54], 'X');
    EXPECT_EQ(s.surface().mDisplay[55], 'Z');
    EXPECT_EQ(s.surface().mDisplay[56], ' ');
    // One display change per frame, two in all.
    EXPECT_EQ(s.captured.DisplayChanges(), 2u);
}

TEST(NativeProtocol, TextStopsAtTheLastPosition)
{
    for (const bool wide : {false, true}) {
        NativeSurface s;
        std::string body = wide ? "18 00" : "05 00";
        char hex[16];
        // 300 characters are far more than fit. The k-th character sent lands at position k, and
        // characters cycle through 90 values from 0x21.
        for (uint32_t k = 0; k < 300; ++k) {
            const uint8_t c = uint8_t(0x21 + k % 90);
            if (wide) {
                // Wide mode sends each character as four nibble bytes.
                std::snprintf(hex, sizeof hex, " 00 00 %02X %02X", c >> 4, c & 0xF);
            } else {
                std::snprintf(hex, sizeof hex, " %02X", c);
            }
            body += hex;
        }
        Feed(s.surface(), Frame(body));
        for (uint32_t position = 0; position <= 110; ++position) {
            if (position == 55) {
                continue;
            }
            // Position 55 writes no cell, so positions above it land one cell lower. Position 110
            // fills cell 109 and nothing reaches cells 110 or 111.
            const uint32_t cell = position < 55 ? position : position - 1;
            EXPECT_EQ(s.surface().mDisplay[cell], 0x21 + position % 90) << "position " << position << (wide ? " wide" : "");
        }
        EXPECT_EQ(s.surface().mDisplay[110], ' ');
        EXPECT_EQ(s.surface().mDisplay[111], ' ');
    }
}

TEST(NativeProtocol, AnEmptyTextWriteStillHandsOverTheCells)
{
    NativeSurface s;
    // A frame with no characters still counts one display change, and the cells stay blank.
    Feed(s.surface(), Frame("05"));
    EXPECT_EQ(s.captured.DisplayChanges(), 1u);
    for (uint32_t cell = 0; cell < 110; ++cell) {
        EXPECT_EQ(s.surface().mDisplay[cell], ' ');
    }
}

TEST(NativeProtocol, AFrameCutByAModeChangeResumesWhenTheModeReturns)
{
    NativeSurface s;
    // The frame is cut after 01 15 by the switch to Mackie mode.
    Feed(s.surface(), "F0 7D 56 58 01 15");
    core::SetSurfaceMode(s.surface(), core::kModeMackie);
    Feed(s.surface(), "00 F7");
    // The bytes fed in Mackie mode do not reset the native parser to idle; its state is 6
    // afterwards.
    EXPECT_EQ(s.surface().mNativeState, 6u);
    core::SetSurfaceMode(s.surface(), core::kModeNative);
    // Back in native mode, 01 F7 completes command 1 with 0x15 and 01, which turns LED 4 on as in
    // the table above.
    Feed(s.surface(), "01 F7");
    EXPECT_EQ(core::LedState(s.surface(), 4), 1);
}

TEST(NativeProtocol, WithoutCallbacksTheParserStillReturnsToIdle)
{
    core::SurfaceEmulator surface{};
    // InitSurface with empty callbacks: the identity request and the select have nobody to report
    // to, yet the parser returns to 0 and the display is still written.
    core::InitSurface(surface, {});
    Feed(surface, "F0 7E 00 06 01 F7");
    EXPECT_EQ(surface.mNativeState, 0u);
    Feed(surface, Frame("05 7F 41"));
    EXPECT_EQ(surface.mNativeState, 0u);
    EXPECT_EQ(surface.mDisplay[0], 'A');
}
