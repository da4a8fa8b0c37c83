/*
 * Tests how a scan of the unit's 16 status words becomes host MIDI and surface state.
 * CapturedSurface holds a surface with its sink, and TakeSent returns the events sent since the
 * last take. SurfaceWords builds the words from button bytes, fader fields, touch bits and encoder
 * counters. The Scan helper renders those words and scans them; the ruling tests call ScanSurface
 * directly so that they control which halves count as received. The cases cover button order,
 * fader filtering, touch and move by mode, encoder scaling and wrap, and what InitSurface forgets.
 */
#include "tests/core/support/SurfaceSupport.h"

#include "busdriver/core/SurfaceScan.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

using namespace coretest;
using namespace core;

namespace {

// Renders the whole state into the 16 words the scan reads.
void Scan(CapturedSurface& s, const SurfaceWords& state)
{
    uint32_t words[16];
    state.Words(words);
    s.Scan(words);
}

} // namespace

TEST(SurfaceButtons, PressesBeforeReleasesByteByByte)
{
    CapturedSurface s(SurfaceLayout::A, kModeNative);
    SurfaceWords state;
    // The first scan sets the baseline, so a surface with no button pressed sends nothing.
    Scan(s, state);
    EXPECT_EQ(s.TakeSent(), "") << "nothing pressed";

    state.Press(3, 0); // Select 1
    Scan(s, state);
    EXPECT_EQ(s.TakeSent(), "BF 20 7F");

    // A release of a lower bit and a press of a higher one in one scan, and
    // a press in the byte before.
    state.Release(3, 0);
    state.Press(3, 2);  // Select 3
    state.Press(2, 0);  // no button in layout A
    state.Press(4, 1);  // Mute 2
    Scan(s, state);
    // Byte 3 comes first, with the press of bit 2 before the release of bit 0, and then byte 4.
    // Byte 2 bit 0 has no button in layout A, so it sends nothing.
    EXPECT_EQ(s.TakeSent(), "BF 22 7F, BF 20 00, BF 01 7F");

    Scan(s, state);
    EXPECT_EQ(s.TakeSent(), "") << "no change, no event";
}

TEST(SurfaceButtons, LayoutBRawPositions)
{
    CapturedSurface s(SurfaceLayout::B, kModeMackie);
    SurfaceWords state;
    Scan(s, state);
    state.Press(2, 0); // Select 1 in layout B
    // Layout B in Mackie mode sends a note for Select 1 at byte 2 bit 0. Code 0x56 has no action
    // rows, so it sends nothing.
    state.Press(7, 7); // code 0x56: no rows
    Scan(s, state);
    EXPECT_EQ(s.TakeSent(), "90 18 7F");
}

// A reading within 2 of the position leaves it unchanged, as in 500/502 and 500/498. A larger
// change stops 2 short of the reading: 500/510 gives 508 and 500/497 gives 499. A reading of 0 or
// 1023 that differs from the position is taken exactly, as 3/0 and 1021/1023 show.
TEST(SurfaceFaders, Filter)
{
    const struct {
        uint16_t p, v, after;
    } cases[] = {
        {500, 510, 508}, {500, 502, 500}, {500, 498, 500}, {500, 497, 499}, {3, 0, 0},
        {1021, 1023, 1023}, {1023, 1022, 1023}, {0, 2, 0}, {0, 3, 1},
    };
    for (const auto& c : cases) {
        CapturedSurface s(SurfaceLayout::A, kModeNative);
        s.surface().mFaderPos[4] = c.p;
        s.surface().mFaderPos[10] = c.p;
        SurfaceWords state;
        state.mFields[4] = c.v;
        state.mFields[10] = c.v;
        Scan(s, state);
        EXPECT_EQ(s.surface().mFaderPos[4], c.after) << c.p << "/" << c.v;
        EXPECT_EQ(s.surface().mFaderPos[10], c.after) << "field 10 is filtered too";
        EXPECT_EQ(s.TakeSent(), "") << "untouched: nothing sent";
    }
}

TEST(SurfaceFaders, TouchAndPositionByMode)
{
    const struct Case {
        const char* what;
        uint8_t mode;
        uint32_t fader;
        const char* touch;
        const char* move; // to 700 while touched
        const char* release;
    } cases[] = {
        {.what = "native fader 0", .mode = kModeNative, .fader = 0,
         .touch = "BF 70 7F", .move = "BF 4F 57, BF 5F 40", .release = "BF 70 00"},
        {.what = "native fader 3", .mode = kModeNative, .fader = 3,
         .touch = "BF 73 7F", .move = "BF 43 57, BF 53 40", .release = "BF 73 00"},
        {.what = "native master", .mode = kModeNative, .fader = 8,
         .touch = "BF 78 7F", .move = "BF 4B 57, BF 5B 40", .release = "BF 78 00"},
        {.what = "Mackie fader 1", .mode = kModeMackie, .fader = 1,
         .touch = "90 69 7F, E1 20 3E", .move = "E1 40 57", .release = "90 69 00"},
        {.what = "variant master", .mode = kModeHostVariantB, .fader = 8,
         .touch = "90 70 7F, E8 20 3E", .move = "E8 40 57", .release = "90 70 00"},
        {.what = "HUI fader 2", .mode = kModeHui, .fader = 2,
         .touch = "B0 0F 02, B0 2F 40", .move = "B0 02 57, B0 22 40", .release = "B0 0F 02, B0 2F 00"},
        {.what = "HUI master", .mode = kModeHui, .fader = 8,
         .touch = "", .move = "", .release = ""},
        {.what = "no mode", .mode = 0, .fader = 2,
         .touch = "", .move = "", .release = ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CapturedSurface s(SurfaceLayout::A, c.mode);
        SurfaceWords state;
        // The first reading is measured from position 0, so 500 stops 2 short, at 498. The fader
        // is untouched, so nothing is sent.
        state.mFields[c.fader] = 500; // filtered to 498 untouched
        Scan(s, state);
        EXPECT_EQ(s.TakeSent(), "");
        EXPECT_EQ(s.surface().mFaderPos[c.fader], 498);

        state.Touch(c.fader, true);
        Scan(s, state);
        EXPECT_EQ(s.TakeSent(), c.touch);
        EXPECT_EQ(s.Touched(c.fader), 1);
        // A touch sets both Touched and Resync to 1 and sends the mode's touch message.
        EXPECT_EQ(s.Resync(c.fader), 1);

        // 702 filters to 700. In native mode that is sent as 0x57 and 0x40, since 0x57·8 + (0x40
        // >> 4) = 700.
        state.mFields[c.fader] = 702;
        Scan(s, state);
        EXPECT_EQ(s.TakeSent(), c.move);

        state.Touch(c.fader, false);
        Scan(s, state);
        EXPECT_EQ(s.TakeSent(), c.release);
        EXPECT_EQ(s.Touched(c.fader), 0);
    }
}

TEST(SurfaceEncoders, TurnsByMode)
{
    const struct Case {
        const char* what;
        uint8_t mode;
        uint8_t shift;
        uint32_t encoder;
        int32_t delta;
        const char* sent;
    } cases[] = {
        {.what = "native pan +1", .mode = kModeNative, .shift = 0, .encoder = 0, .delta = 1, .sent = "BF 4D 01"},
        {.what = "native pan -1", .mode = kModeNative, .shift = 0, .encoder = 0, .delta = -1, .sent = "BF 4D 7F"},
        {.what = "native pan +100", .mode = kModeNative, .shift = 0, .encoder = 0, .delta = 100, .sent = "BF 4D 3F"},
        {.what = "native pan -100", .mode = kModeNative, .shift = 0, .encoder = 0, .delta = -100, .sent = "BF 4D 41"},
        {.what = "native encoder 3", .mode = kModeNative, .shift = 0, .encoder = 3, .delta = 5, .sent = ""},
        {.what = "native gain", .mode = kModeNative, .shift = 0, .encoder = 8, .delta = 2, .sent = "BF 48 02"},
        {.what = "native wheel", .mode = kModeNative, .shift = 0, .encoder = 11, .delta = -2, .sent = "BF 60 7E"},
        {.what = "Mackie encoder 2 +7", .mode = kModeMackie, .shift = 0, .encoder = 2, .delta = 7, .sent = "B0 12 0F"},
        {.what = "Mackie encoder 0 -3", .mode = kModeMackie, .shift = 0, .encoder = 0, .delta = -3, .sent = "B0 10 48"},
        {.what = "Mackie encoder 9", .mode = kModeMackie, .shift = 0, .encoder = 9, .delta = 1, .sent = ""},
        {.what = "Mackie wheel back", .mode = kModeMackie, .shift = 0, .encoder = 11, .delta = -20, .sent = "B0 3C 41"},
        {.what = "variant wheel", .mode = kModeHostVariantA, .shift = 0, .encoder = 11, .delta = 3, .sent = "B0 3C 01"},
        {.what = "variant encoder 0 goes to its layer", .mode = kModeHostVariantA, .shift = 0, .encoder = 0, .delta = 3,
         .sent = ""},
        {.what = "HUI encoder 0 -3", .mode = kModeHui, .shift = 0, .encoder = 0, .delta = -3, .sent = "B0 40 03"},
        {.what = "HUI encoder 7 +2", .mode = kModeHui, .shift = 0, .encoder = 7, .delta = 2, .sent = "B0 47 42"},
        {.what = "HUI encoder 8 +1", .mode = kModeHui, .shift = 0, .encoder = 8, .delta = 1, .sent = "B0 48 41"},
        {.what = "HUI encoder 8 +1 with 0x10", .mode = kModeHui, .shift = 0x10, .encoder = 8, .delta = 1, .sent = "B0 4B 41"},
        {.what = "HUI encoder 9 -1 with 0x10", .mode = kModeHui, .shift = 0x10, .encoder = 9, .delta = -1, .sent = "B0 4C 01"},
        {.what = "HUI encoder 10 with 0x10", .mode = kModeHui, .shift = 0x10, .encoder = 10, .delta = 1, .sent = "B0 4A 41"},
        {.what = "HUI wheel +15", .mode = kModeHui, .shift = 0, .encoder = 11, .delta = 15, .sent = ""},
        {.what = "HUI wheel +16", .mode = kModeHui, .shift = 0, .encoder = 11, .delta = 16, .sent = "B0 0D 41"},
        {.what = "HUI wheel -16", .mode = kModeHui, .shift = 0, .encoder = 11, .delta = -16, .sent = "B0 0D 01"},
        {.what = "HUI wheel +32000", .mode = kModeHui, .shift = 0, .encoder = 11, .delta = 32000, .sent = "B0 0D 7F"},
        {.what = "no mode", .mode = 0, .shift = 0, .encoder = 0, .delta = 1, .sent = ""},
    };
    // Each case starts a new surface. The first scan sets the counter baselines, so only the delta
    // is reported.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CapturedSurface s(SurfaceLayout::A, c.mode);
        s.surface().mShift = c.shift;
        SurfaceWords state;
        Scan(s, state); // the baselines
        // The 16-bit counter is moved by the delta, wrapping at 16 bits.
        state.mCounters[c.encoder] = uint16_t(state.mCounters[c.encoder] + c.delta);
        Scan(s, state);
        EXPECT_EQ(s.TakeSent(), c.sent);
        // Whatever the turn, the HUI wheel remainder must stay within 0 to 15.
        EXPECT_GE(s.surface().mHuiWheelRemainder, 0);
        EXPECT_LE(s.surface().mHuiWheelRemainder, 15);
    }
}

TEST(SurfaceEncoders, WrapsKeptTurnsAndTheWheelRemainder)
{
    CapturedSurface s(SurfaceLayout::A, kModeNative);
    SurfaceWords state;
    state.mCounters[0] = 0xFFFF;
    Scan(s, state);
    state.mCounters[0] = 0x0001;
    Scan(s, state);
    // 0xFFFF to 0x0001 is +2 across the 16-bit wrap.
    EXPECT_EQ(s.TakeSent(), "BF 4D 02") << "16-bit wrap";

    s.DropSendToHost();
    state.mCounters[0] = 0x0004;
    Scan(s, state);
    state.mCounters[0] = 0x0006;
    Scan(s, state);
    // With no host, the +3 and +2 are kept. Once the host is back, the next +1 is sent together
    // with them as one +6.
    s.RestoreSendToHost();
    state.mCounters[0] = 0x0007;
    Scan(s, state);
    EXPECT_EQ(s.TakeSent(), "BF 4D 06") << "the turns kept while there was no host, as one";

    CapturedSurface hui(SurfaceLayout::A, kModeHui);
    Scan(hui, state);
    state.mCounters[11] = uint16_t(state.mCounters[11] + 15);
    // +15 stays in the remainder without sending anything. The next +16 makes 31, which sends one
    // step and leaves 15.
    Scan(hui, state);
    state.mCounters[11] = uint16_t(state.mCounters[11] + 16);
    Scan(hui, state);
    EXPECT_EQ(hui.TakeSent(), "B0 0D 41");
    EXPECT_EQ(hui.surface().mHuiWheelRemainder, 15);
    state.mCounters[11] = uint16_t(state.mCounters[11] - 17);
    Scan(hui, state);
    // -17 from a remainder of 15 gives -2, which sends one step back and leaves 14.
    EXPECT_EQ(hui.TakeSent(), "B0 0D 01");
    EXPECT_EQ(hui.surface().mHuiWheelRemainder, 14);
}

TEST(SurfaceRulings, HalvesNotReceivedAreAtRest)
{
    CapturedSurface s(SurfaceLayout::A, kModeNative);
    const uint32_t zeros[16] = {}; // every button pressed, every fader touched, were they read
    // Until a half is marked as received, its bits are ignored. So all-zero words send nothing,
    // raise no unit event and touch nothing.
    ScanSurface(s.surface(), zeros);
    EXPECT_EQ(s.TakeSent(), "");
    EXPECT_EQ(s.TakeUnitEvents().size(), 0u);
    EXPECT_EQ(s.Touched(0), 0);

    // Only the positions arrive: still nothing pressed or touched.
    for (uint32_t half = 0; half < 11; ++half) {
        // Halves 0 to 10 carry positions only. Button and touch bits are still not read.
        NoteStatusHalfReceived(s.surface(), half);
    }
    ScanSurface(s.surface(), zeros);
    EXPECT_EQ(s.TakeSent(), "");
    EXPECT_EQ(s.Touched(3), 0);

    // The touch field arrives with fader 3 touched.
    uint32_t words[16] = {};
    // Touch bits are low when active. Clearing bit 3 in the upper half of word 5 touches fader 3
    // once half 11 is marked.
    words[5] = uint32_t(0xFFFF & ~(1u << 3)) << 16;
    NoteStatusHalfReceived(s.surface(), 11);
    ScanSurface(s.surface(), words);
    EXPECT_EQ(s.TakeSent(), "BF 73 7F");
}

TEST(SurfaceRulings, AnEncodersFirstCounterIsItsBaseline)
{
    CapturedSurface s(SurfaceLayout::A, kModeNative);
    SurfaceWords state;
    // The first counter seen is taken as the baseline, whatever its value. 0x1234 sends nothing
    // and 0x1237 is +3.
    state.mCounters[0] = 0x1234;
    Scan(s, state);
    EXPECT_EQ(s.TakeSent(), "") << "no turn";
    state.mCounters[0] = 0x1237;
    Scan(s, state);
    EXPECT_EQ(s.TakeSent(), "BF 4D 03");
}

TEST(SurfaceRulings, InitSurfaceForgetsAHeldTouch)
{
    CapturedSurface s(SurfaceLayout::A, kModeNative);
    SurfaceWords state;
    state.Touch(2, true);
    Scan(s, state);
    EXPECT_EQ(s.TakeSent(), "BF 72 7F");
    // InitSurface also clears the callbacks, so they are saved and put back to keep capturing.
    SurfaceCallbacks callbacks = s.surface().mCallbacks;
    // The touch memory is cleared, so the fader still held reports its touch as if new.
    InitSurface(s.surface(), SurfaceLayoutTables{nullptr, 0, nullptr, 0});
    s.surface().mCallbacks = callbacks;
    Scan(s, state);
    EXPECT_EQ(s.TakeSent(), "BF 72 7F") << "the held fader reports its touch again";
}

TEST(SurfaceRulings, WordsNotedAtOnceMarkWhatEachWordMarks)
{
    auto many = std::make_unique<SurfaceEmulator>();
    auto one = std::make_unique<SurfaceEmulator>();
    // A fixed seed keeps the 16 random trials repeatable.
    std::mt19937_64 rng(7);
    for (int trial = 0; trial < 64 + 16; ++trial) {
        // Trials 0 to 63 each set a single bit, and the rest use random masks.
        const uint64_t words = trial < 64 ? uint64_t(1) << trial : rng();
        many->mReceivedHalves = one->mReceivedHalves = 0;
        NoteStatusWordsReceived(*many, words);
        for (uint32_t w = 0; w < 64; ++w) {
            if (words >> w & 1) {
                NoteStatusWordReceived(*one, w);
            }
        }
        // Marking the mask at once must leave the same halves as marking each set word one by one.
        EXPECT_EQ(many->mReceivedHalves, one->mReceivedHalves) << "words " << std::hex << words;
    }
}
