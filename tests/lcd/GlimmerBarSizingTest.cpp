// The bar's hit test and its sizing, which keeps the grid's shape.
#include "tests/lcd/GlimmerFixture.h"

#include "platform/ui/NonClient.h"

#include <cstdlib>
#include <cstring>

using namespace lcdtest;

namespace {

class GlimmerBarSizingTest : public GlimmerFixture {
protected:
    void SetUp() override
    {
        mBar = Bar(StartGlimmer());
        ASSERT_NE(mBar, nullptr);
    }
    LRESULT HitAt(POINT point) { return Desk().Send(mBar->m_hWnd, WM_NCHITTEST, 0, MAKELPARAM(WORD(point.x), WORD(point.y))); }

    lcd::CGlimmerBar* mBar = nullptr;
};

TEST_F(GlimmerBarSizingTest, TheHitTestSizesADockedBarOnlyFromItsInnerSide)
{
    const RECT outer = Desk().ScreenRect(*Desk().Find(mBar->m_hWnd));
    const RECT client = Desk().ClientScreenRect(*Desk().Find(mBar->m_hWnd));
    const POINT inner{600, outer.top + 1};
    const POINT outerSide{600, outer.bottom - 1};
    const POINT body{600, (client.top + client.bottom) / 2};
    EXPECT_EQ(HitAt(inner), HTTOP);
    EXPECT_EQ(HitAt(outerSide), HTBORDER);
    EXPECT_EQ(HitAt(body), HTCLIENT);
    // Dragged by its body with the primary button, whichever that is.
    Desk().Settings().leftDown = true;
    EXPECT_EQ(HitAt(body), HTCAPTION);
    Desk().Settings().swapButtons = true;
    EXPECT_EQ(HitAt(body), HTCLIENT);
    Desk().Settings().rightDown = true;
    EXPECT_EQ(HitAt(body), HTCAPTION);
    Desk().Settings() = SystemSettings{};
    // No size step on the axis: no sizing at all.
    mBar->mSizeStepY = 0;
    EXPECT_EQ(HitAt(inner), HTBORDER);
    // Floating, the default answer stands.
    OnBar(mBar, [&] {
        lcd::AppBarState state = mBar->mBarState;
        state.mEdge = lcd::kEdgeFloat;
        mBar->ApplyBarState(state);
    });
    const RECT floating = Desk().ScreenRect(*Desk().Find(mBar->m_hWnd));
    EXPECT_EQ(HitAt(POINT{floating.left + 100, floating.bottom - 1}), HTBOTTOM);
}

TEST_F(GlimmerBarSizingTest, SizingKeepsTheGridsShapeWithinTheScreen)
{
    const WPARAM sides[] = {WMSZ_LEFT, WMSZ_RIGHT, WMSZ_TOP, WMSZ_BOTTOM, WMSZ_TOPLEFT, WMSZ_TOPRIGHT, WMSZ_BOTTOMLEFT, WMSZ_BOTTOMRIGHT};
    for (WPARAM side : sides) {
        for (bool tooLarge : {false, true}) {
            RECT rect = tooLarge ? RECT{-100, 100, 1500, 900} : RECT{100, 100, 700, 200};
            RECT frame{};
            OnBar(mBar, [&] {
                AdjustWindowRectEx(&frame, mBar->GetStyle(), FALSE, 0);
                mBar->OnBarSizing(side, rect);
            });
            const LONG frameW = frame.right - frame.left;
            const LONG frameH = frame.bottom - frame.top;
            const LONG clientW = rect.Width() - frameW;
            const LONG clientH = rect.Height() - frameH;
            if (tooLarge) {
                EXPECT_EQ(rect.Width(), 1280) << "side " << side;
                EXPECT_EQ(rect.Height(), (1280 - frameW) * 4 / 55 + frameH) << "side " << side;
            } else if (side == WMSZ_TOP || side == WMSZ_BOTTOM) {
                EXPECT_LE(std::abs(clientW - clientH * 55 / 4), 1) << "side " << side;
            } else {
                EXPECT_LE(std::abs(clientH - clientW * 4 / 55), 1) << "side " << side;
            }
        }
    }
}

TEST_F(GlimmerBarSizingTest, ADragThatLeavesTheEdgeFloatsUnderTheCursorAndTheReleaseApplies)
{
    const lcd::AppBarState before = mBar->mBarState;
    const LONG floatW = before.mFloatRect[2] - before.mFloatRect[0];
    Desk().Send(mBar->m_hWnd, WM_ENTERSIZEMOVE, 0, 0);
    EXPECT_EQ(mBar->mProposedEdge, lcd::kEdgeBottom);
    Desk().SetCursorPos(POINT{640, 400});
    RECT moving = Desk().ScreenRect(*Desk().Find(mBar->m_hWnd));
    Desk().Send(mBar->m_hWnd, WM_MOVING, WMSZ_LEFT, reinterpret_cast<LPARAM>(&moving));
    EXPECT_EQ(mBar->mProposedEdge, lcd::kEdgeFloat);
    EXPECT_EQ(moving.left, 640 - floatW / 2);
    EXPECT_EQ(moving.top, 400);
    EXPECT_EQ(moving.Width(), floatW);
    // Back near the top edge: the proposal is the top band.
    Desk().SetCursorPos(POINT{640, 5});
    Desk().Send(mBar->m_hWnd, WM_MOVING, WMSZ_LEFT, reinterpret_cast<LPARAM>(&moving));
    EXPECT_EQ(mBar->mProposedEdge, lcd::kEdgeTop);
    EXPECT_EQ(moving.top, 0);
    EXPECT_EQ(moving.Height(), LONG(before.mDockSize[lcd::kEdgeTop]));
    Desk().Send(mBar->m_hWnd, WM_EXITSIZEMOVE, 0, 0);
    Desk().RunFor(500);
    EXPECT_EQ(mBar->mProposedEdge, lcd::kEdgeNone);
    EXPECT_EQ(mBar->mBarState.mEdge, lcd::kEdgeTop);
}

} // namespace

namespace {

class GlimmerMenuTest : public GlimmerFixture {};

TEST_F(GlimmerMenuTest, TheContextMenuShowsTheStateAndSitsByTheBar)
{
    lcd::CGlimmerBar* bar = Bar(StartGlimmer());
    ASSERT_NE(bar, nullptr);
    struct Case {
        int32_t edge;
        const char* name;
    };
    for (const Case c : {Case{lcd::kEdgeBottom, "bottom"}, Case{lcd::kEdgeTop, "top"}, Case{lcd::kEdgeFloat, "floating"}}) {
        OnBar(bar, [&] {
            lcd::AppBarState state = bar->mBarState;
            state.mEdge = c.edge;
            state.mAutoHide = 0;
            bar->ApplyBarState(state);
        });
        Desk().RunFor(400);
        Desk().Records().menuChoices.push_back("");
        Desk().Send(bar->m_hWnd, WM_CONTEXTMENU, 0, 0);
        ASSERT_FALSE(Desk().Records().menuTracks.empty()) << c.name;
        const ui::MenuTrack track = Desk().Records().menuTracks.back();
        const RECT window = Desk().ScreenRect(*Desk().Find(bar->m_hWnd));
        EXPECT_EQ(track.items, (std::vector<std::string>{"Autohide", "Fade Text", "Select Font...", "-", "About Glimmer", "Exit"}))
            << c.name;
        EXPECT_EQ(track.at.x, window.left) << c.name;
        const LONG above = window.top - 20 * 5;
        EXPECT_EQ(track.at.y, c.edge == lcd::kEdgeTop ? window.bottom : above < 0 && c.edge != lcd::kEdgeBottom ? window.bottom : above)
            << c.name;
        EXPECT_EQ(track.owner, bar->m_hWnd);
    }
    // Choosing "Autohide" there toggles it.
    Desk().Records().menuChoices.push_back("Autohide");
    Desk().Send(bar->m_hWnd, WM_CONTEXTMENU, 0, 0);
    Desk().RunFor(400);
    EXPECT_EQ(bar->mBarState.mAutoHide, 1u);
    Desk().Records().menuChoices.push_back("");
    Desk().Send(bar->m_hWnd, WM_CONTEXTMENU, 0, 0);
    EXPECT_EQ(Desk().Records().menuTracks.back().items.front(), "[x] Autohide");
}

} // namespace

namespace {

class GlimmerSlideTest : public GlimmerFixture {};

TEST_F(GlimmerSlideTest, ANewTextSlidesTheBarOutForAtLeastTwentyFiveTicks)
{
    lcd::CGlimmerBar* bar = Bar(StartGlimmer());
    ASSERT_NE(bar, nullptr);
    // Another program's window takes the foreground; the cursor is far away.
    const std::string path = mMachine.InstallProgram(
        "Other.exe", ui::Program{"Other", [] {
                                     return std::make_unique<ScriptApp>([] {
                                         WNDCLASS windowClass;
                                         windowClass.lpfnWndProc = DefWindowProc;
                                         windowClass.lpszClassName = "Other";
                                         RegisterClass(&windowClass);
                                         CreateWindowEx(0, "Other", "Other", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 200,
                                                        nullptr, nullptr, nullptr, nullptr);
                                         MSG msg;
                                         while (GetMessage(&msg, nullptr, 0, 0)) {
                                             DispatchMessage(&msg);
                                         }
                                     });
                                 }});
    Desk().StartProgram(path, {});
    Desk().SetCursorPos(POINT{640, 100});
    Desk().RunFor(2000);
    ASSERT_NE(Desk().Foreground(), bar->m_hWnd);
    EXPECT_EQ(Desk().ScreenRect(*Desk().Find(bar->m_hWnd)).top, 798);

    std::array<char, lcd::kCells> text{};
    std::memcpy(text.data(), "New track", 9);
    OnBar(bar, [&] { bar->OnDisplayText(text.data()); });
    const LONG shownTop = 800 - LONG(bar->mBarState.mDockSize[lcd::kEdgeBottom]);
    EXPECT_EQ(Desk().ScreenRect(*Desk().Find(bar->m_hWnd)).top, shownTop);
    Desk().RunFor(50 * 20);
    EXPECT_EQ(Desk().ScreenRect(*Desk().Find(bar->m_hWnd)).top, shownTop);
    Desk().RunFor(50 * 10 + 400);
    EXPECT_EQ(Desk().ScreenRect(*Desk().Find(bar->m_hWnd)).top, 798);
}

} // namespace
