// The LCD bar: its grid, glow and fade, the protocol's columns, painting,
// and its state under the user's key.
#include "tests/lcd/GlimmerFixture.h"

#include <cstring>

using namespace lcdtest;
using lcd::AppBarState;
using lcd::CGlimmerBar;

namespace {

// SetUp keeps the process id so NextPaint can pick out this process's text-outs from the shared
// GDI log.
class GlimmerBarTest : public GlimmerFixture {
protected:
    void SetUp() override
    {
        mProcess = StartGlimmer();
        mBar = Bar(mProcess);
        ASSERT_NE(mBar, nullptr);
    }

    // A narrow display text as the library hands it: 110 bytes.
    void Narrow(const std::string& text)
    {
        // The zeroed array pads short texts with zeros, and the copy stops at kCells, so longer
        // texts are cut rather than overrunning the array.
        std::array<char, lcd::kCells> cells{};
        std::memcpy(cells.data(), text.data(), std::min(text.size(), cells.size()));
        OnBar(mBar, [&] { mBar->OnDisplayText(cells.data()); });
    }

    // The text-outs of the bar's next paint.
    std::vector<TextOutRecord> NextPaint()
    {
        Desk().Gdi().textOuts.clear();
        OnBar(mBar, [&] {
            // Invalidating without erasing and then calling UpdateWindow paints at once, on the
            // bar's thread, inside this one OnBar call.
            ui::InvalidateRect(mBar->m_hWnd, nullptr, FALSE);
            ui::UpdateWindow(mBar->m_hWnd);
        });
        std::vector<TextOutRecord> outs;
        for (const TextOutRecord& out : Desk().Gdi().textOuts) {
            if (out.process == mProcess) {
                outs.push_back(out);
            }
        }
        // Only the last paint's: a fade tick may have painted before it.
        const size_t perPaint = size_t(mBar->mColumns) * 2;
        if (outs.size() > perPaint) {
            outs.erase(outs.begin(), outs.end() - std::ptrdiff_t(perPaint));
        }
        return outs;
    }

    uint32_t mProcess = 0;
    CGlimmerBar* mBar = nullptr;
};

// A fresh start with no saved state shows the waiting text on row 0 and the default face, 55
// columns and always-on-top.
TEST_F(GlimmerBarTest, StartsWaitingWithTheDefaultFaceAndSize)
{
    EXPECT_EQ(Row(*mBar, 0), "Waiting for Vexa");
    EXPECT_EQ(Row(*mBar, 1), "");
    EXPECT_STREQ(mBar->mFont.GetFaceName(), "Courier New");
    EXPECT_EQ(mBar->mColumns, 55);
    EXPECT_EQ(mBar->mAllowFlags, 0x36u);
    EXPECT_EQ(mBar->mBarState.mAlwaysOnTop, 1u);
}

TEST_F(GlimmerBarTest, DisplayTextsFillTheCellsAndGlowWhereTheyChanged)
{
    struct Case {
        const char* name;
        std::string text;
        std::string row0;
        std::string row1;
        bool changes;
    };
    const std::string full = std::string(55, 'A') + std::string(55, 'B');
    std::string embedded = "Left";
    embedded += '\0';
    embedded += "Right";
    const Case cases[] = {
        {"short", "Track 1", "Track 1", "", true},
        {"the same again", "Track 1", "Track 1", "", false},
        {"110 characters", full, std::string(55, 'A'), std::string(55, 'B'), true},
        {"an embedded 0 shows as a space", embedded, "Left Right", "", true},
    };
    // Glow and hold are zeroed before each case, so a glow of 127 and 25 hold ticks appear only
    // when that text changed some cell. Repeating "Track 1" leaves both at zero.
    for (const Case& c : cases) {
        OnBar(mBar, [&] {
            mBar->mGlow.fill(0);
            mBar->mHoldTicks = 0;
        });
        Narrow(c.text);
        EXPECT_EQ(Row(*mBar, 0), c.row0) << c.name;
        EXPECT_EQ(Row(*mBar, 1), c.row1) << c.name;
        // Any cell left at glow 127 counts as having changed.
        const bool glowing = std::any_of(mBar->mGlow.begin(), mBar->mGlow.end(), [](int32_t g) { return g == 127; });
        EXPECT_EQ(glowing, c.changes) << c.name;
        EXPECT_EQ(mBar->mHoldTicks, c.changes ? 25 : 0) << c.name;
    }
    // A narrow 0xE9 is U+00E9.
    Narrow("caf\xE9");
    // Bytes are widened one for one, so the narrow 0xE9 at index 3 becomes the code unit 0x00E9.
    EXPECT_EQ(mBar->mCells[3], WCHAR(0x00E9));
}

// kCommandFadeText toggles fading, and the first toggle here turns it on. A changed cell is then
// drawn in green at glow plus 128, and an unchanged one at 128.
TEST_F(GlimmerBarTest, FadeTextDrawsChangedCellsBrightThenDarkAndStopsItsTimer)
{
    Desk().Send(mBar->m_hWnd, WM_COMMAND, lcd::kCommandFadeText, 0);
    Desk().RunFor(200);
    ASSERT_EQ(mBar->mBarState.mFadeText, 1u);
    OnBar(mBar, [&] { mBar->mGlow.fill(0); });
    Narrow("X");
    ASSERT_TRUE(mBar->mFadeTimerRunning);
    std::vector<TextOutRecord> outs = NextPaint();
    ASSERT_EQ(outs.size(), 110u);
    EXPECT_EQ(outs[0].text, "X");
    // Each paint draws a changed cell one green level lower, from 254.
    const int32_t glow = mBar->mGlow[0];
    EXPECT_EQ(outs[0].colour, RGB(0, uint8_t(glow + 128), 0));
    // The glow starts at 127 and the paint has already stepped it down, so the green is at most
    // 254.
    EXPECT_LE(glow + 128, 254);
    // A cell that kept its character is dark.
    EXPECT_EQ(outs[60].colour, RGB(0, 128, 0));
    outs = NextPaint();
    EXPECT_LT(GetGValue(outs[0].colour), glow + 128);
    EXPECT_GE(GetGValue(outs[0].colour), 128);
    // The glow runs down with each paint; the first paint that finds none stops the timer.
    Desk().RunFor(3000);
    EXPECT_FALSE(mBar->mFadeTimerRunning);
    outs = NextPaint();
    EXPECT_EQ(outs[0].colour, RGB(0, 128, 0));

    // Fade off: every cell bright green, the timer stopped at the first paint.
    Desk().Send(mBar->m_hWnd, WM_COMMAND, lcd::kCommandFadeText, 0);
    Narrow("Y");
    outs = NextPaint();
    EXPECT_EQ(outs[0].colour, RGB(0, 255, 0));
    EXPECT_FALSE(mBar->mFadeTimerRunning);
}

// One cell changed, paint by paint: each paint's green for it and whether
// the fade timer runs on after it.
TEST_F(GlimmerBarTest, TheFadeStepsDownAPaintAtATimeAndStopsAtTheFirstPaintWithoutGlow)
{
    Desk().Send(mBar->m_hWnd, WM_COMMAND, lcd::kCommandFadeText, 0);
    Desk().RunFor(200);
    ASSERT_EQ(mBar->mBarState.mFadeText, 1u);
    OnBar(mBar, [&] { mBar->mGlow.fill(0); });
    Desk().RunFor(100);
    ASSERT_FALSE(mBar->mFadeTimerRunning);
    const size_t perPaint = size_t(mBar->mColumns) * 2;
    const auto paints = [&] {
        std::vector<COLORREF> colours;
        size_t drawn = 0;
        for (const TextOutRecord& out : Desk().Gdi().textOuts) {
            // Only the first text-out of each paint is kept, which is cell 0's, the cell that "X"
            // changed.
            if (out.process == mProcess && drawn++ % perPaint == 0) {
                colours.push_back(out.colour);
            }
        }
        Desk().Gdi().textOuts.clear();
        return colours;
    };
    // Discards the earlier paints so the trace starts with the change.
    paints();
    Narrow("X");
    std::vector<std::string> seen;
    const auto note = [&](COLORREF colour, bool running) {
        seen.push_back("green " + std::to_string(GetGValue(colour)) + (running ? ", timer on" : ", timer off"));
    };
    // The fade timer paints; a step is shorter than its period.
    for (COLORREF colour : paints()) {
        note(colour, true);
    }
    while (mBar->mFadeTimerRunning && seen.size() < 300) {
        Desk().RunFor(10);
        const std::vector<COLORREF> colours = paints();
        ASSERT_LE(colours.size(), 1u);
        if (!colours.empty()) {
            note(colours[0], mBar->mFadeTimerRunning);
        }
    }
    Desk().RunFor(100);
    EXPECT_TRUE(paints().empty()) << "no paint once the timer stopped";
    // From 254 down to 128, one level a paint, then the paint that finds no glow.
    std::vector<std::string> expected;
    // The trace shows 127 timer-driven paints from 254 down to 128, then one more at 128 that
    // finds no glow and stops the timer: 128 entries in all.
    for (int green = 254; green >= 128; --green) {
        expected.push_back("green " + std::to_string(green) + ", timer on");
    }
    expected.push_back("green 128, timer off");
    EXPECT_EQ(seen, expected);
}

TEST_F(GlimmerBarTest, HuiShowsFortyColumnsAndALaterChangeBlanksTheGrid)
{
    // Protocol 3 draws 40 columns, so 80 text-outs for each paint, while the cells still take all
    // 55 characters, as mCells[50] shows.
    OnBar(mBar, [&] { mBar->OnControlProtocolChanged(3); });
    Narrow(std::string(55, 'H'));
    std::vector<TextOutRecord> outs = NextPaint();
    EXPECT_EQ(outs.size(), 80u);
    EXPECT_EQ(mBar->mCells[50], WCHAR('H'));
    // Changing the protocol again blanks the grid and goes back to drawing 55 columns.
    OnBar(mBar, [&] { mBar->OnControlProtocolChanged(1); });
    EXPECT_EQ(Row(*mBar, 0), "");
    EXPECT_EQ(NextPaint().size(), 110u);
}

// Thirty paints leave the process's GDI count unchanged and add no refused deletes. So each paint
// frees what it made and never deletes an object still selected.
TEST_F(GlimmerBarTest, PaintingLeavesTheLiveObjectsAsItFoundThemAndDeletesNothingSelected)
{
    NextPaint();
    const size_t live = Desk().GdiObjects(mProcess);
    const uint32_t refused = Desk().Gdi().refusedDeletes;
    for (int i = 0; i < 30; ++i) {
        NextPaint();
    }
    EXPECT_EQ(Desk().GdiObjects(mProcess), live);
    EXPECT_EQ(Desk().Gdi().refusedDeletes, refused);
}

// Switching the face and back forces a fresh fit. Each text-out's position and height must equal
// what the cached fit drew.
TEST_F(GlimmerBarTest, TheCachedFitDrawsWhatAFreshFitDraws)
{
    Narrow("Cache");
    const std::vector<TextOutRecord> cached = NextPaint();
    // A face change and back refits; the draws are the same.
    OnBar(mBar, [&] { mBar->mFont.SetFaceName("DejaVu Sans Mono"); });
    NextPaint();
    OnBar(mBar, [&] { mBar->mFont.SetFaceName("Courier New"); });
    const std::vector<TextOutRecord> refitted = NextPaint();
    ASSERT_EQ(cached.size(), refitted.size());
    for (size_t i = 0; i < cached.size(); ++i) {
        EXPECT_EQ(cached[i].at, refitted[i].at);
        EXPECT_EQ(cached[i].height, refitted[i].height);
    }
    EXPECT_GT(mBar->mCharHeight, 1);
}

// Exit writes the 52-byte "WindowPos" record and the zero-terminated "DefaultFont" face. A second
// start of the same installation reads both back.
TEST_F(GlimmerBarTest, ExitSavesTheStateAndTheFaceAndTheNextStartRestoresThem)
{
    OnBar(mBar, [&] {
        AppBarState state = mBar->mBarState;
        state.mEdge = lcd::kEdgeTop;
        state.mAutoHide = 0;
        state.mFadeText = 1;
        state.mDockSize[lcd::kEdgeTop] = 77;
        mBar->ApplyBarState(state);
        mBar->mFont.SetFaceName("DejaVu Sans Mono");
    });
    Desk().Send(mBar->m_hWnd, WM_COMMAND, lcd::kCommandExit, 0);
    Desk().RunUntil([&] { return !Desk().Running(mProcess); }, 2000);
    ASSERT_FALSE(Desk().Running(mProcess));
    const std::vector<uint8_t> saved = ReadValue("WindowPos");
    ASSERT_EQ(saved.size(), 52u);
    AppBarState record;
    std::memcpy(&record, saved.data(), sizeof record);
    EXPECT_EQ(record.mSize, 52u);
    EXPECT_EQ(record.mEdge, lcd::kEdgeTop);
    EXPECT_EQ(record.mDockSize[lcd::kEdgeTop], 77u);
    EXPECT_EQ(record.mFadeText, 1u);
    const std::vector<uint8_t> face = ReadValue("DefaultFont");
    EXPECT_EQ(std::string(face.begin(), face.end()), std::string("DejaVu Sans Mono") + '\0');

    CGlimmerBar* again = Bar(StartGlimmer());
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->mBarState.mEdge, lcd::kEdgeTop);
    EXPECT_EQ(again->mBarState.mAutoHide, 0u);
    EXPECT_EQ(again->mBarState.mFadeText, 1u);
    EXPECT_EQ(again->mBarState.mDockSize[lcd::kEdgeTop], 77u);
    EXPECT_STREQ(again->mFont.GetFaceName(), "DejaVu Sans Mono");
}

// RepairBarState checks one damaged field at a time against the defaults. Edges 7, 0 and -1 become
// 3, and -2 is kept. Thicknesses of 0 or 100000 take the default 60. An empty or off-screen
// floating rectangle takes the default one, and a flag word of 5 becomes 1.
TEST_F(GlimmerBarTest, DamagedRecordsAreRepairedFieldByField)
{
    AppBarState defaults;
    defaults.mEdge = lcd::kEdgeBottom;
    defaults.mDockSize[0] = 900;
    defaults.mDockSize[1] = 60;
    defaults.mDockSize[2] = 900;
    defaults.mDockSize[3] = 60;
    defaults.mFloatRect[0] = 10;
    defaults.mFloatRect[1] = 10;
    defaults.mFloatRect[2] = 910;
    defaults.mFloatRect[3] = 70;
    struct Case {
        const char* name;
        std::function<void(AppBarState&)> damage;
        std::function<bool(const AppBarState&)> repaired;
    };
    const Case cases[] = {
        {"edge 7", [](AppBarState& s) { s.mEdge = 7; }, [](const AppBarState& s) { return s.mEdge == 3; }},
        {"edge 0 is not allowed", [](AppBarState& s) { s.mEdge = 0; }, [](const AppBarState& s) { return s.mEdge == 3; }},
        {"edge -1", [](AppBarState& s) { s.mEdge = -1; }, [](const AppBarState& s) { return s.mEdge == 3; }},
        {"edge -2 stays", [](AppBarState& s) { s.mEdge = -2; }, [](const AppBarState& s) { return s.mEdge == -2; }},
        {"thickness 0", [](AppBarState& s) { s.mDockSize[3] = 0; }, [](const AppBarState& s) { return s.mDockSize[3] == 60; }},
        {"thickness 100000", [](AppBarState& s) { s.mDockSize[1] = 100000; },
         [](const AppBarState& s) { return s.mDockSize[1] == 60; }},
        {"empty floating rectangle", [](AppBarState& s) { s.mFloatRect[2] = s.mFloatRect[0]; },
         [](const AppBarState& s) { return s.mFloatRect[2] == 910; }},
        {"off-screen floating rectangle",
         [](AppBarState& s) {
             s.mFloatRect[0] = 5000;
             s.mFloatRect[2] = 5900;
         },
         [](const AppBarState& s) { return s.mFloatRect[0] == 10 && s.mFloatRect[2] == 910; }},
        {"flag word 5", [](AppBarState& s) { s.mAutoHide = 5; }, [](const AppBarState& s) { return s.mAutoHide == 1; }},
    };
    for (const Case& c : cases) {
        AppBarState read = defaults;
        c.damage(read);
        EXPECT_TRUE(c.repaired(CGlimmerBar::RepairBarState(read, defaults))) << c.name;
    }
}

TEST_F(GlimmerBarTest, ValuesThatCannotBeARecordLeaveTheDefaults)
{
    // The defaults are whatever a fresh start saves on exit, read back from the registry.
    const AppBarState defaults = [&] {
        Desk().Send(mBar->m_hWnd, WM_COMMAND, lcd::kCommandExit, 0);
        Desk().RunUntil([&] { return !Desk().Running(mProcess); }, 2000);
        AppBarState record;
        const std::vector<uint8_t> saved = ReadValue("WindowPos");
        std::memcpy(&record, saved.data(), std::min(saved.size(), sizeof record));
        return record;
    }();
    struct Case {
        const char* name;
        DWORD type;
        std::vector<uint8_t> bytes;
        int32_t edge;
    };
    std::vector<uint8_t> topRecord(52, 0);
    std::vector<uint8_t> eight(8, 0);
    const uint32_t size = 52;
    const int32_t top = 1;
    std::memcpy(eight.data(), &size, 4);
    std::memcpy(eight.data() + 4, &top, 4);
    std::vector<uint8_t> tooLong(60, 0);
    std::memcpy(tooLong.data(), &size, 4);
    std::memcpy(tooLong.data() + 4, &top, 4);
    // An eight-byte record that gives only the size and edge is taken for its edge, and every
    // other field keeps its default. A 60-byte value, or a DWORD rather than binary data, is
    // rejected as a whole.
    const Case cases[] = {
        {"eight bytes: the edge taken, the rest default", win32::REG_BINARY, eight, 1},
        {"too long", win32::REG_BINARY, tooLong, defaults.mEdge},
        {"not binary", win32::REG_DWORD, eight, defaults.mEdge},
    };
    for (const Case& c : cases) {
        WriteValue("WindowPos", c.type, c.bytes.data(), DWORD(c.bytes.size()));
        CGlimmerBar* bar = Bar(StartGlimmer());
        ASSERT_NE(bar, nullptr) << c.name;
        EXPECT_EQ(bar->mBarState.mEdge, c.edge) << c.name;
        EXPECT_EQ(bar->mBarState.mDockSize[3], defaults.mDockSize[3]) << c.name;
        const uint32_t process = Desk().Processes().back()->Id();
        // Each case's process exits before the next one starts, so only one bar runs at a time and
        // the next case's value is written fresh.
        Desk().Send(bar->m_hWnd, WM_COMMAND, lcd::kCommandExit, 0);
        Desk().RunUntil([&] { return !Desk().Running(process); }, 2000);
    }
    // An unterminated face of 100 units keeps the default.
    const std::string face(100, 'Z');
    WriteValue("DefaultFont", win32::REG_SZ, face.data(), DWORD(face.size()));
    CGlimmerBar* bar = Bar(StartGlimmer());
    ASSERT_NE(bar, nullptr);
    EXPECT_STREQ(bar->mFont.GetFaceName(), "Courier New");
}

} // namespace
