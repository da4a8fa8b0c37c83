// The bar's hit test and its sizing, which keeps the grid's shape.
#include "tests/lcd/GlimmerFixture.h"

#include "platform/ui/NonClient.h"
#include "platform/ui/UserInput.h"

#include <cstdlib>
#include <cstring>

using namespace lcdtest;

namespace {

// Every test starts Glimmer in SetUp, so each one begins with a running bar docked at the bottom
// of the screen.
class GlimmerBarSizingTest : public GlimmerFixture {
protected:
    void SetUp() override
    {
        mBar = Bar(StartGlimmer());
        ASSERT_NE(mBar, nullptr);
    }
    // WM_NCHITTEST carries screen coordinates as two 16-bit words; the WORD casts keep a negative
    // coordinate's low bits as MAKELPARAM expects.
    LRESULT HitAt(POINT point) { return Desk().Send(mBar->m_hWnd, WM_NCHITTEST, 0, MAKELPARAM(WORD(point.x), WORD(point.y))); }

    lcd::CGlimmerBar* mBar = nullptr;
};

// Docked at the bottom, the inner side is the top one and answers HTTOP. The outer side, on the
// screen's edge, answers HTBORDER so it never sizes. The body answers HTCLIENT unless the primary
// button is down.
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
    // With the buttons unswapped, the left button is primary and a press makes the body a caption
    // to drag by. Once they are swapped, the left press no longer counts and only the right one
    // does.
    EXPECT_EQ(HitAt(body), HTCAPTION);
    Desk().Settings().swapButtons = true;
    EXPECT_EQ(HitAt(body), HTCLIENT);
    Desk().Settings().rightDown = true;
    EXPECT_EQ(HitAt(body), HTCAPTION);
    // Restores the default settings so no button is left down for the hit tests that follow.
    Desk().Settings() = SystemSettings{};
    // No size step on the axis: no sizing at all.
    mBar->mSizeStepY = 0;
    // With mSizeStepY at 0 the inner top side falls back to HTBORDER as well.
    EXPECT_EQ(HitAt(inner), HTBORDER);
    // Floating, the default answer stands.
    OnBar(mBar, [&] {
        lcd::AppBarState state = mBar->mBarState;
        state.mEdge = lcd::kEdgeFloat;
        mBar->ApplyBarState(state);
    });
    const RECT floating = Desk().ScreenRect(*Desk().Find(mBar->m_hWnd));
    // A floating bar keeps the default sizing answer, so its bottom edge answers HTBOTTOM like any
    // sizable window.
    EXPECT_EQ(HitAt(POINT{floating.left + 100, floating.bottom - 1}), HTBOTTOM);
}

// Each of the eight sizing sides is tried with a modest rectangle and one wider than the
// 1280-pixel screen. The client area must keep a 55:4 width-to-height shape, give or take one
// pixel of integer rounding.
TEST_F(GlimmerBarSizingTest, SizingKeepsTheGridsShapeWithinTheScreen)
{
    const WPARAM sides[] = {WMSZ_LEFT, WMSZ_RIGHT, WMSZ_TOP, WMSZ_BOTTOM, WMSZ_TOPLEFT, WMSZ_TOPRIGHT, WMSZ_BOTTOMLEFT, WMSZ_BOTTOMRIGHT};
    for (WPARAM side : sides) {
        for (bool tooLarge : {false, true}) {
            RECT rect = tooLarge ? RECT{-100, 100, 1500, 900} : RECT{100, 100, 700, 200};
            RECT frame{};
            OnBar(mBar, [&] {
                // AdjustWindowRectEx on an empty rectangle gives the frame's own extent, computed
                // with the bar's style. Its width and height are what the frame adds to the client
                // area.
                AdjustWindowRectEx(&frame, mBar->GetStyle(), FALSE, 0);
                mBar->OnBarSizing(side, rect);
            });
            const LONG frameW = frame.right - frame.left;
            const LONG frameH = frame.bottom - frame.top;
            const LONG clientW = rect.Width() - frameW;
            const LONG clientH = rect.Height() - frameH;
            if (tooLarge) {
                EXPECT_EQ(rect.Width(), 1280) << "side " << side;
                // The oversized rectangle is cut to the screen's 1280 width, and the height
                // follows from the client width. For example, with a frame 16 wide and 39 high:
                // (1280-16)*4/55 = 91, plus 39, gives 130.
                EXPECT_EQ(rect.Height(), (1280 - frameW) * 4 / 55 + frameH) << "side " << side;
            } else if (side == WMSZ_TOP || side == WMSZ_BOTTOM) {
                // Dragging the top or bottom side sets the height, so the width follows it at 55
                // per 4. Every other side sets the width, and the height follows.
                EXPECT_LE(std::abs(clientW - clientH * 55 / 4), 1) << "side " << side;
            } else {
                EXPECT_LE(std::abs(clientH - clientW * 4 / 55), 1) << "side " << side;
            }
        }
    }
}

// A body drag that leaves the edge floats the bar at the cursor, horizontally centred on it. A
// second drag back to an edge proposes that edge's band during the drag, and only the release
// docks the bar.
TEST_F(GlimmerBarSizingTest, ADragThatLeavesTheEdgeFloatsUnderTheCursorAndTheReleaseApplies)
{
    UserInput user(Desk());
    const lcd::AppBarState before = mBar->mBarState;
    const LONG floatW = before.mFloatRect[2] - before.mFloatRect[0];
    const LONG floatH = before.mFloatRect[3] - before.mFloatRect[1];
    const RECT client = Desk().ClientScreenRect(*Desk().Find(mBar->m_hWnd));
    // Dragged by its body into the middle of the screen and released there.
    EXPECT_EQ(user.DragFrame(mBar->m_hWnd, POINT{600, (client.top + client.bottom) / 2}, {POINT{640, 400}}), "");
    const DragRecord& away = Desk().Records().drags.back();
    ASSERT_EQ(away.steps.size(), 1u);
    // The floating rectangle keeps its saved size, centred on x 640 with its top at y 400. For
    // example, a width of 900 gives left 190 and right 1090.
    const RECT floating{640 - floatW / 2, 400, 640 - floatW / 2 + floatW, 400 + floatH};
    EXPECT_EQ(away.steps[0].out, floating);
    EXPECT_EQ(mBar->mProposedEdge, lcd::kEdgeNone);
    EXPECT_EQ(mBar->mBarState.mEdge, lcd::kEdgeFloat);
    EXPECT_EQ(Desk().ScreenRect(*Desk().Find(mBar->m_hWnd)), floating);
    EXPECT_EQ(mBar->mBarState.mFloatRect[0], floating.left);
    EXPECT_EQ(mBar->mBarState.mFloatRect[1], floating.top);
    // Floating, the bar owns no band and has given up the bottom edge's auto-hide slot.
    EXPECT_EQ(Desk().AppBars().Band(mBar->m_hWnd), RECT{});
    EXPECT_EQ(Desk().AppBars().AutoHideHolder(lcd::kEdgeBottom), nullptr);
    // Then by its body again to the top edge: the proposal is the top band,
    // and the release docks it there.
    const RECT body = Desk().ClientScreenRect(*Desk().Find(mBar->m_hWnd));
    EXPECT_EQ(user.DragFrame(mBar->m_hWnd, POINT{640, (body.top + body.bottom) / 2}, {POINT{700, 300}, POINT{640, 5}}), "");
    const DragRecord& back = Desk().Records().drags.back();
    ASSERT_EQ(back.steps.size(), 2u);
    // The second drag step, near the top of the screen, shows the full-width top band at the saved
    // top thickness.
    EXPECT_EQ(back.steps[1].out, (RECT{0, 0, 1280, LONG(before.mDockSize[lcd::kEdgeTop])}));
    // Waiting applies the release: the proposal clears, the edge becomes the top one, and the bar
    // takes that edge's auto-hide slot.
    Desk().RunFor(500);
    EXPECT_EQ(mBar->mProposedEdge, lcd::kEdgeNone);
    EXPECT_EQ(mBar->mBarState.mEdge, lcd::kEdgeTop);
    EXPECT_EQ(Desk().AppBars().AutoHideHolder(lcd::kEdgeTop), mBar->m_hWnd);
}

TEST_F(GlimmerBarSizingTest, SizingADockedBarInPlaceKeepsItsNewThicknessAndBand)
{
    // A 40-pixel taskbar on the bottom edge leaves a screen bottom of 760 for the bar's band.
    // Autohide is toggled off so the bar takes a real band and work-area space.
    Desk().AppBars().SetTaskbar(TaskbarSettings{ABE_BOTTOM, 40, false, true});
    Desk().Send(mBar->m_hWnd, WM_COMMAND, lcd::kCommandAutohide, 0);
    Desk().RunFor(400);
    ASSERT_EQ(mBar->mBarState.mAutoHide, 0u);
    const lcd::AppBarState before = mBar->mBarState;
    const RECT start = Desk().ScreenRect(*Desk().Find(mBar->m_hWnd));
    UserInput user(Desk());
    // The inner side, dragged down: thinner.
    EXPECT_EQ(user.DragFrame(mBar->m_hWnd, POINT{600, start.top + 1}, {POINT{600, start.top + 31}}), "");
    const DragRecord& drag = Desk().Records().drags.back();
    EXPECT_EQ(drag.side, WMSZ_TOP);
    // A docked bar keeps the system's track sizes.
    EXPECT_EQ(drag.minTrack.x, kMinTrackWidth);
    ASSERT_EQ(drag.steps.size(), 1u);
    // The input rectangle is the start rectangle with its top moved down the 30 pixels dragged.
    // The output keeps that height, so a docked bar accepts the new thickness without reshaping
    // it.
    EXPECT_EQ(drag.steps[0].in, (RECT{start.left, start.top + 30, start.right, start.bottom}));
    const LONG thickness = drag.steps[0].out.Height();
    EXPECT_EQ(thickness, start.Height() - 30);
    Desk().RunFor(500);
    EXPECT_EQ(mBar->mBarState.mEdge, lcd::kEdgeBottom);
    // The release stores the new thickness for the bottom edge only, leaving the top edge's saved
    // thickness as it was.
    EXPECT_EQ(mBar->mBarState.mDockSize[lcd::kEdgeBottom], uint32_t(thickness));
    EXPECT_EQ(mBar->mBarState.mDockSize[lcd::kEdgeTop], before.mDockSize[lcd::kEdgeTop]);
    const RECT band{0, 760 - thickness, 1280, 760};
    EXPECT_EQ(Desk().AppBars().Band(mBar->m_hWnd), band);
    EXPECT_EQ(Desk().ScreenRect(*Desk().Find(mBar->m_hWnd)), band);
    // The band is the 1280-wide strip just above the taskbar, for example 760-50 to 760 for a
    // thickness of 50. The work area shrinks to end where that band begins.
    EXPECT_EQ(Desk().AppBars().WorkArea(), (RECT{0, 0, 1280, 760 - thickness}));
    // Its outer side does not size it.
    EXPECT_EQ(user.DragFrame(mBar->m_hWnd, POINT{600, band.bottom - 1}, {POINT{600, band.bottom - 50}}),
              "the frame there neither moves nor sizes the window");
}

// A floating bar's track sizes follow the 55:4 shape. The minimum is half the initial client width
// plus the frame, and the maximum is the screen's 1280 width.
TEST_F(GlimmerBarSizingTest, SizingAFloatingBarKeepsItsShapeWithinItsTrackSizes)
{
    OnBar(mBar, [&] {
        lcd::AppBarState state = mBar->mBarState;
        state.mEdge = lcd::kEdgeFloat;
        mBar->ApplyBarState(state);
    });
    const lcd::AppBarState before = mBar->mBarState;
    const RECT start = Desk().ScreenRect(*Desk().Find(mBar->m_hWnd));
    RECT frame{};
    OnBar(mBar, [&] { AdjustWindowRectEx(&frame, mBar->GetStyle(), FALSE, 0); });
    const LONG minW = mBar->mInitialClientWidth / 2 + frame.right - frame.left;
    UserInput user(Desk());
    const LONG middle = (start.top + start.bottom) / 2;
    // The right side dragged far to the left: the minimum track width.
    EXPECT_EQ(user.DragFrame(mBar->m_hWnd, POINT{start.right - 2, middle}, {POINT{start.left + 10, middle}}), "");
    const DragRecord& drag = Desk().Records().drags.back();
    // The minimum height is derived from the minimum width at 4 per 55 plus the frame height. With
    // a client width of 880, minW is 440 plus the frame width.
    EXPECT_EQ(drag.minTrack, (POINT{minW, 4 * minW / 55 + frame.bottom - frame.top}));
    EXPECT_EQ(drag.maxTrack, (POINT{1280, 4 * 1280 / 55 + frame.bottom - frame.top}));
    ASSERT_EQ(drag.steps.size(), 1u);
    // Dragging the right side past the left one is clamped to the minimum track width before the
    // shape is fitted.
    EXPECT_EQ(drag.steps[0].in.Width(), minW);
    const RECT sized = drag.steps[0].out;
    const LONG clientW = sized.Width() - (frame.right - frame.left);
    const LONG clientH = sized.Height() - (frame.bottom - frame.top);
    EXPECT_LE(std::abs(clientH - clientW * 4 / 55), 1);
    Desk().RunFor(500);
    EXPECT_EQ(Desk().ScreenRect(*Desk().Find(mBar->m_hWnd)), sized);
    EXPECT_EQ(mBar->mBarState.mEdge, lcd::kEdgeFloat);
    // The release saves the sized rectangle as the floating rectangle. Autohide, always-on-top and
    // every edge's thickness keep their values, and no band is held.
    EXPECT_EQ((RECT{mBar->mBarState.mFloatRect[0], mBar->mBarState.mFloatRect[1], mBar->mBarState.mFloatRect[2],
                    mBar->mBarState.mFloatRect[3]}),
              sized);
    EXPECT_EQ(mBar->mBarState.mAutoHide, before.mAutoHide);
    EXPECT_EQ(mBar->mBarState.mAlwaysOnTop, before.mAlwaysOnTop);
    EXPECT_EQ(std::vector<uint32_t>(std::begin(mBar->mBarState.mDockSize), std::end(mBar->mBarState.mDockSize)),
              std::vector<uint32_t>(std::begin(before.mDockSize), std::end(before.mDockSize)));
    EXPECT_EQ(Desk().AppBars().Band(mBar->m_hWnd), RECT{});
}

TEST_F(GlimmerBarSizingTest, TheMouseOnTheHiddenStripSlidesTheBarOut)
{
    const LONG height = LONG(mBar->mBarState.mDockSize[lcd::kEdgeBottom]);
    // Deactivating the auto-hidden bar lets it hide, leaving a two-pixel strip at y 798 of the
    // 800-pixel screen.
    Desk().Send(mBar->m_hWnd, WM_ACTIVATE, 0, 0);
    ASSERT_EQ(Desk().ScreenRect(*Desk().Find(mBar->m_hWnd)).top, 798);
    UserInput user(Desk());
    // The cursor on that strip makes the bar slide out to its full bottom thickness within 400 ms,
    // and mShown records it as shown.
    EXPECT_EQ(user.MoveTo(POINT{640, 799}), "");
    Desk().RunFor(400);
    EXPECT_EQ(Desk().ScreenRect(*Desk().Find(mBar->m_hWnd)).top, 800 - height);
    EXPECT_EQ(mBar->mShown, 1u);
}

} // namespace

namespace {

class GlimmerMenuTest : public GlimmerFixture {};

// For each placement, autohide is turned off and the bar settles before its context menu opens. A
// queued empty choice answers that menu, so it closes without a command.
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
        // The menu opens at the window's left. A top bar opens it below itself, and a bottom bar
        // always 100 pixels above. A floating bar opens it above unless that would start above the
        // screen: a top of 40 gives -60, so it opens below.
        EXPECT_EQ(track.at.y, c.edge == lcd::kEdgeTop ? window.bottom : above < 0 && c.edge != lcd::kEdgeBottom ? window.bottom : above)
            << c.name;
        EXPECT_EQ(track.owner, bar->m_hWnd);
    }
    // A right click on the bar and "Autohide" there toggles it.
    Desk().Records().menuChoices.push_back("Autohide");
    EXPECT_EQ(UserInput(Desk()).RightClick(bar->m_hWnd, POINT{10, 10}), "");
    Desk().RunFor(400);
    EXPECT_EQ(bar->mBarState.mAutoHide, 1u);
    Desk().Records().menuChoices.push_back("");
    Desk().Send(bar->m_hWnd, WM_CONTEXTMENU, 0, 0);
    EXPECT_EQ(Desk().Records().menuTracks.back().items.front(), "[x] Autohide");
}

} // namespace

namespace {

class GlimmerSlideTest : public GlimmerFixture {};

// With another program in the foreground and the cursor far off, the auto-hidden bar sits on its
// strip. A new text must slide it out at once and keep it out for at least 25 ticks of 50 ms.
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
                                         // A visible window from a separate program takes the
                                         // foreground, and its message loop keeps that program
                                         // running.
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
    // After 20 ticks (1000 ms) the bar is still out.
    Desk().RunFor(50 * 20);
    EXPECT_EQ(Desk().ScreenRect(*Desk().Find(bar->m_hWnd)).top, shownTop);
    // A further 10 ticks plus 400 ms passes the 25-tick hold and the slide back, so the bar is on
    // its strip again.
    Desk().RunFor(50 * 10 + 400);
    EXPECT_EQ(Desk().ScreenRect(*Desk().Find(bar->m_hWnd)).top, 798);
}

} // namespace
