// The routing of the host's cable-4 events: bytes fed by code index, channel
// messages to their handler with 7-bit data bytes, nothing in mode 0.
#include "tests/core/support/SurfaceSupport.h"

#include "busdriver/core/HostMidiDispatch.h"
#include "busdriver/core/MidiEvent.h"
#include "busdriver/core/SurfaceLeds.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace coretest;

namespace {

// gReached collects each handler call in call order, joined by ", ". Each case clears it before
// dispatching, so the compared string holds only the calls of that one event.
std::string gReached;

// Note records a channel-message call as its kind followed by the status and two data bytes in
// hex. It prefixes ", " unless the record is still empty. The longest entry, ", controller BF 4F
// 40", fits the 32-byte buffer.
void Note(const char* kind, uint8_t a, uint8_t b, uint8_t c)
{
    char text[32];
    std::snprintf(text, sizeof text, "%s%s %02X %02X %02X", gReached.empty() ? "" : ", ", kind, a, b, c);
    gReached += text;
}

// The cases show the table's order: code index 9 reaches the second handler, 11 the third and 14
// the fourth. Every SysEx-carrying code index reaches the first. None of the handlers looks at the
// surface.
const core::HostMidiHandlers kRecording{
    [](core::SurfaceEmulator&, uint8_t byte) {
        char text[16];
        std::snprintf(text, sizeof text, "%sbyte %02X", gReached.empty() ? "" : ", ", byte);
        gReached += text;
    },
    [](core::SurfaceEmulator&, uint8_t s, uint8_t a, uint8_t b) { Note("note", s, a, b); },
    [](core::SurfaceEmulator&, uint8_t s, uint8_t a, uint8_t b) { Note("controller", s, a, b); },
    [](core::SurfaceEmulator&, uint8_t s, uint8_t a, uint8_t b) { Note("bend", s, a, b); },
};

} // namespace

// Code indices 5, 6 and 7 end a SysEx after one, two and three bytes, and 4 passes all three
// bytes. Channel messages keep their status byte but clear bit 7 of each data byte, e.g. 9A to 1A,
// FF to 7F, CF to 4F. Every other code index reaches no handler.
TEST(HostMidiDispatch, FeedsBytesByCodeIndexAndMasksDataBytes)
{
    struct Case {
        uint8_t mCodeIndex;
        uint8_t mBytes[3];
        const char* mReached;
    };
    // In the code-index-5 case only F7 is recorded, so the bytes past the count that a code index
    // allows are dropped. The code-index-4 case with 90 and FF shows SysEx bytes are not masked.
    const Case cases[] = {
        {4, {0xF0, 0x7D, 0x56}, "byte F0, byte 7D, byte 56"},
        {5, {0xF7, 0x11, 0x22}, "byte F7"},
        {6, {0x41, 0xF7, 0x22}, "byte 41, byte F7"},
        {7, {0x41, 0x42, 0xF7}, "byte 41, byte 42, byte F7"},
        {4, {0x41, 0x90, 0xFF}, "byte 41, byte 90, byte FF"}, // SysEx bytes pass as they are
        {9, {0x90, 0x1A, 0x7F}, "note 90 1A 7F"},
        {9, {0x90, 0x9A, 0xFF}, "note 90 1A 7F"},
        {11, {0xBF, 0xCF, 0xC0}, "controller BF 4F 40"},
        {14, {0xE0, 0xFF, 0xFF}, "bend E0 7F 7F"},
        {8, {0x80, 0x1A, 0x00}, ""},
        {10, {0xA0, 0x1A, 0x00}, ""},
        {12, {0xC0, 0x01, 0x00}, ""},
        {13, {0xD0, 0x01, 0x00}, ""},
        {15, {0xF8, 0x00, 0x00}, ""},
        {0, {0x01, 0x02, 0x03}, ""},
        {2, {0xF1, 0x02, 0x00}, ""},
        {3, {0xF2, 0x02, 0x03}, ""},
    };
    for (const Case& c : cases) {
        // A fresh surface for each case keeps one event's state from reaching the next.
        CapturedSurface captured;
        gReached.clear();
        // The first argument 4 is the cable, and the passed table replaces the one the surface's
        // mode would pick.
        core::DispatchHostMidi(captured.surface(),
                               core::MakeMIDIEvent(4, c.mCodeIndex, c.mBytes[0], c.mBytes[1], c.mBytes[2]), &kRecording);
        EXPECT_EQ(gReached, c.mReached) << "code index " << int(c.mCodeIndex);
    }
}

TEST(HostMidiDispatch, EachModeHasItsHandlersAndModeZeroNone)
{
    // Mode 0 has no table, and below, neither does the OR of two modes, so the lookup needs an
    // exact mode value, not a bit test.
    EXPECT_EQ(core::HostMidiHandlersOf(0), nullptr);
    for (const uint8_t mode : {core::kModeNative, core::kModeMackie, core::kModeHui, core::kModeHostVariantA,
                               core::kModeHostVariantB}) {
        const core::HostMidiHandlers* handlers = core::HostMidiHandlersOf(mode);
        ASSERT_NE(handlers, nullptr) << int(mode);
        EXPECT_NE(handlers->mSysExByte, nullptr) << int(mode);
        EXPECT_NE(handlers->mController, nullptr) << int(mode);
    }
    // Tables differ per mode: Native lacks note and pitch-bend handlers, Mackie has pitch bend,
    // and HUI has note but no pitch bend.
    EXPECT_EQ(core::HostMidiHandlersOf(core::kModeNative)->mNote, nullptr);
    EXPECT_EQ(core::HostMidiHandlersOf(core::kModeNative)->mPitchBend, nullptr);
    EXPECT_NE(core::HostMidiHandlersOf(core::kModeMackie)->mPitchBend, nullptr);
    EXPECT_NE(core::HostMidiHandlersOf(core::kModeHui)->mNote, nullptr);
    EXPECT_EQ(core::HostMidiHandlersOf(core::kModeHui)->mPitchBend, nullptr);
    EXPECT_EQ(core::HostMidiHandlersOf(core::kModeNative | core::kModeHui), nullptr);
}

TEST(HostMidiDispatch, ModeZeroIgnoresEveryEvent)
{
    // The second argument is the mode, here 0.
    CapturedSurface captured(core::SurfaceLayout::A, 0);
    const core::MIDIEvent frame[] = {
        core::MakeMIDIEvent(4, 4, 0xF0, 0x7D, 0x56), core::MakeMIDIEvent(4, 4, 0x58, 0x01, 0x15),
        core::MakeMIDIEvent(4, 6, 0x01, 0xF7, 0x00)};
    for (const core::MIDIEvent event : frame) {
        core::DispatchHostMidi(captured.surface(), event);
    }
    // Controller messages are sent under all 16 code indices, so none of them may slip past the
    // missing table.
    for (uint8_t ci = 0; ci < 16; ++ci) {
        core::DispatchHostMidi(captured.surface(), core::MakeMIDIEvent(4, ci, 0xBF, 0x4F, 0x40));
        core::DispatchHostMidi(captured.surface(), core::MakeMIDIEvent(4, ci, 0xBF, 0x5F, 0x70));
    }
    // Each kind of output is checked: an LED state, the native state, fader moves and SetLed
    // calls.
    EXPECT_EQ(core::LedState(captured.surface(), 4), 0);
    EXPECT_EQ(captured.surface().mNativeState, 0u);
    EXPECT_EQ(captured.TakeFaderSets(), "");
    EXPECT_EQ(captured.SetLedCalls(), 0u);
}
