// The desktop edge bar: its geometry, and its bands and slot against the
// shell's, with Glimmer's bar and with a small bar of the base alone.
#include "tests/lcd/GlimmerFixture.h"

#include "platform/ui/NonClient.h"

using namespace lcdtest;
using lcd::CAppBar;

namespace {

// The base on its own: a dialog that docks where it is told.
class TestBar : public CAppBar {
public:
    // The dialog template is a visible popup with a thick frame, 200 by 30.
    TestBar() : CAppBar(0, nullptr)
    {
        DialogTemplate dialog;
        dialog.style = WS_POPUP | WS_VISIBLE | WS_THICKFRAME;
        dialog.cx = 200;
        dialog.cy = 30;
        SetTemplate(dialog);
    }
    BOOL OnInitDialog() override
    {
        CAppBar::OnInitDialog();
        // The allow flags are assigned after the base's initialisation has run.
        mAllowFlags = 0x07;
        lcd::AppBarState state;
        state.mEdge = lcd::kEdgeBottom;
        // This 50-pixel bottom dock size is what gives the 50-pixel bands in the stacking tests
        // below.
        state.mDockSize[lcd::kEdgeBottom] = 50;
        ApplyBarState(state);
        return TRUE;
    }
};

class AppBarTest : public GlimmerFixture {
protected:
    // The app bar shell of the simulated desktop, which holds every band, auto-hide slot and the
    // work area that the tests compare against.
    ui::AppBarShell& Shell() { return Desk().AppBars(); }

    // A program running a TestBar; the bar once it is up.
    TestBar* StartTestBar()
    {
        // The slot is on the heap and owned by mTestBars, so the pointer the program's lambda
        // holds outlives this call. The program writes the bar's address into it while DoModal
        // runs and clears it when the dialog ends, so a bar that has gone reads as nullptr.
        auto* slot = new TestBar*(nullptr);
        mTestBars.emplace_back(slot);
        // Programs are named by their count, Bar1, Bar2 and so on, so that each one is installed
        // under a name of its own.
        const std::string path = mMachine.InstallProgram(
            "Bar" + std::to_string(mTestBars.size()) + ".exe",
            ui::Program{"Bar" + std::to_string(mTestBars.size()), [slot] {
                            return std::make_unique<ScriptApp>([slot] {
                                TestBar bar;
                                *slot = &bar;
                                bar.DoModal();
                                *slot = nullptr;
                            });
                        }});
        Desk().StartProgram(path, {});
        Desk().RunFor(500);
        // Null if the bar was not up within the 500 ms of virtual time just run.
        return *slot;
    }

    std::vector<std::unique_ptr<TestBar*>> mTestBars;
};

TEST_F(AppBarTest, EdgeAtPointFollowsTheAllowedEdgesAndTheShrunkWorkArea)
{
    lcd::CGlimmerBar* bar = Bar(StartGlimmer());
    ASSERT_NE(bar, nullptr);
    struct Case {
        uint32_t flags;
        POINT point;
        int32_t edge;
    };
    // Edges are numbered 0 to 3 for left, top, right and bottom, as the placement cases below
    // show, and -2 is floating. With flags 0x36, a point 12 pixels from the top docks at the top,
    // while one 20 pixels down floats.
    const Case cases[] = {
        {0x36, {640, 400}, -2}, {0x05, {640, 400}, -2}, {0x03, {640, 400}, 2},  {0x00, {640, 400}, 2},
        {0x36, {5, 400}, 3},    {0x05, {5, 400}, 0},    {0x03, {5, 400}, 0},    {0x00, {5, 400}, 0},
        {0x36, {640, 3}, 1},    {0x05, {640, 3}, 2},    {0x03, {640, 3}, 1},    {0x00, {640, 3}, 2},
        {0x36, {1275, 795}, 3}, {0x05, {1275, 795}, 2}, {0x03, {1275, 795}, 2}, {0x00, {1275, 795}, 2},
        {0x36, {100, 12}, 1},   {0x36, {100, 20}, -2},
    };
    for (const Case& c : cases) {
        // The value starts at 99, so a lambda that never ran fails the check instead of matching a
        // case.
        int32_t edge = 99;
        OnBar(bar, [&] { edge = bar->EdgeAtPoint(c.flags, c.point); });
        EXPECT_EQ(edge, c.edge) << "flags " << c.flags << " at " << c.point.x << "," << c.point.y;
    }
    // The control key floats a bar that may float, wherever the cursor is.
    Desk().SetKeys(false, true);
    int32_t edge = 99;
    OnBar(bar, [&] { edge = bar->EdgeForCursor(POINT{640, 3}); });
    EXPECT_EQ(edge, -2);
    // Releasing the key brings the same point back to the top edge.
    Desk().SetKeys(false, false);
    OnBar(bar, [&] { edge = bar->EdgeForCursor(POINT{640, 3}); });
    EXPECT_EQ(edge, 1);
}

TEST_F(AppBarTest, PlaceAutoHideShowsOrLeavesAStripAtEachEdge)
{
    lcd::CGlimmerBar* bar = Bar(StartGlimmer());
    ASSERT_NE(bar, nullptr);
    struct Case {
        int32_t edge;
        bool show;
        RECT expected;
    };
    // The rect keeps its 100 by 40 size and is moved against the edge of the 1280 by 800 screen.
    // Shown at the right, it spans 1180 to 1280. Hidden, it slides off until two pixels remain,
    // 1278 to 1378; at the top that is -38 to 2.
    const Case cases[] = {
        {0, true, {0, 0, 100, 40}},        {0, false, {-98, 0, 2, 40}},
        {1, true, {0, 0, 100, 40}},        {1, false, {0, -38, 100, 2}},
        {2, true, {1180, 0, 1280, 40}},    {2, false, {1278, 0, 1378, 40}},
        {3, true, {0, 760, 100, 800}},     {3, false, {0, 798, 100, 838}},
    };
    for (const Case& c : cases) {
        RECT rect{300, 300, 400, 340};
        bool placed = false;
        OnBar(bar, [&] {
            // The proposed edge is put back after each case, so the next case and the fixture see
            // the bar's own value.
            const int32_t saved = bar->mProposedEdge;
            bar->mProposedEdge = c.edge;
            placed = bar->PlaceAutoHide(c.show, rect);
            bar->mProposedEdge = saved;
        });
        EXPECT_TRUE(placed);
        EXPECT_EQ(rect, c.expected) << "edge " << c.edge << (c.show ? " shown" : " hidden");
    }
    // Floating, or not auto-hiding, there is nothing to place.
    RECT rect{300, 300, 400, 340};
    bool placed = true;
    OnBar(bar, [&] {
        // After this check the proposed edge is set to -1, not to the saved value.
        bar->mProposedEdge = -2;
        placed = bar->PlaceAutoHide(true, rect);
        bar->mProposedEdge = -1;
    });
    EXPECT_FALSE(placed);
    EXPECT_EQ(rect, (RECT{300, 300, 400, 340}));
}

TEST_F(AppBarTest, AGlimmerBarHidesAtTheBottomByDefaultAndHoldsNoBand)
{
    lcd::CGlimmerBar* bar = Bar(StartGlimmer());
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(bar->mBarState.mEdge, lcd::kEdgeBottom);
    EXPECT_EQ(bar->mBarState.mAutoHide, 1u);
    EXPECT_EQ(Shell().AutoHideHolder(lcd::kEdgeBottom), bar->m_hWnd);
    EXPECT_EQ(Shell().Band(bar->m_hWnd), RECT{});
    EXPECT_EQ(Shell().WorkArea(), (RECT{0, 0, 1280, 800}));
    // It starts slid out; deactivated, it slides in at once, leaving two
    // border widths on the screen.
    const LONG height = LONG(bar->mBarState.mDockSize[lcd::kEdgeBottom]);
    EXPECT_EQ(Desk().ScreenRect(*Desk().Find(bar->m_hWnd)).top, 800 - height);
    bar->mHoldTicks = 25;
    // wParam 0 is a deactivation.
    Desk().Send(bar->m_hWnd, WM_ACTIVATE, 0, 0);
    // The top at 798 leaves the same two-pixel strip that the hidden bottom placement leaves.
    EXPECT_EQ(Desk().ScreenRect(*Desk().Find(bar->m_hWnd)).top, 798);
    EXPECT_EQ(bar->mShown, 0u);
    // A non-client mouse move slides it out again.
    Desk().Send(bar->m_hWnd, WM_NCMOUSEMOVE, HTBORDER, 0);
    EXPECT_EQ(Desk().ScreenRect(*Desk().Find(bar->m_hWnd)).top, 800 - height);
}

TEST_F(AppBarTest, WithAutoHideOffTheBarTakesABandAboveTheTaskbar)
{
    // The taskbar is 40 pixels high at the bottom and does not auto-hide, so its top is at 760.
    Shell().SetTaskbar(TaskbarSettings{ABE_BOTTOM, 40, false, true});
    lcd::CGlimmerBar* bar = Bar(StartGlimmer());
    ASSERT_NE(bar, nullptr);
    // The auto-hide command turns off the default auto-hide, and the run lets the bar re-dock on
    // the virtual clock before the checks.
    Desk().Send(bar->m_hWnd, WM_COMMAND, lcd::kCommandAutohide, 0);
    Desk().RunFor(400);
    EXPECT_EQ(bar->mBarState.mAutoHide, 0u);
    const LONG thickness = LONG(bar->mBarState.mDockSize[lcd::kEdgeBottom]);
    // The band sits directly above the taskbar, and the work area ends at the band's top.
    const RECT band{0, 760 - thickness, 1280, 760};
    EXPECT_EQ(Shell().Band(bar->m_hWnd), band);
    EXPECT_EQ(Desk().ScreenRect(*Desk().Find(bar->m_hWnd)), band);
    EXPECT_EQ(Shell().WorkArea(), (RECT{0, 0, 1280, 760 - thickness}));
    EXPECT_EQ(Shell().AutoHideHolder(lcd::kEdgeBottom), nullptr);
}

TEST_F(AppBarTest, AutoHideIsRefusedWhileTheTaskbarAutoHidesOnTheEdge)
{
    Shell().SetTaskbar(TaskbarSettings{ABE_BOTTOM, 40, true, true});
    lcd::CGlimmerBar* bar = Bar(StartGlimmer());
    ASSERT_NE(bar, nullptr);
    // The bar follows the taskbar's auto-hide, asks for the edge's slot and is refused.
    EXPECT_EQ(bar->mBarState.mAutoHide, 0u);
    EXPECT_EQ(Shell().AutoHideHolder(ABE_BOTTOM), kTaskbarWindow);
    ASSERT_FALSE(Desk().Records().boxes.empty());
    EXPECT_EQ(Desk().Records().boxes.back().text,
              "There is already an auto hidden window on this edge.\nOnly one auto hidden window is allowed on each edge.");
    EXPECT_EQ(Desk().Records().boxes.back().caption, "Glimmer");
    const LONG thickness = LONG(bar->mBarState.mDockSize[lcd::kEdgeBottom]);
    // With the taskbar auto-hiding and taking no band, the bar's band reaches the bottom of the
    // screen.
    EXPECT_EQ(Shell().Band(bar->m_hWnd), (RECT{0, 800 - thickness, 1280, 800}));
    EXPECT_EQ(Shell().WorkArea().bottom, 800 - thickness);
}

TEST_F(AppBarTest, TwoBarsOnOneEdgeStackTheirBandsWithoutEchoes)
{
    TestBar* first = StartTestBar();
    ASSERT_NE(first, nullptr);
    // Each TestBar takes a 50-pixel band. The first takes 750 to 800, the second stacks above it
    // at 700 to 750, and the work area ends at 700.
    EXPECT_EQ(Shell().Band(first->m_hWnd), (RECT{0, 750, 1280, 800}));
    TestBar* second = StartTestBar();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(Shell().Band(second->m_hWnd), (RECT{0, 700, 1280, 750}));
    EXPECT_EQ(Shell().WorkArea(), (RECT{0, 0, 1280, 700}));
    // The first leaving tells the second, which moves down; then all is quiet.
    Desk().Send(first->m_hWnd, WM_CLOSE, 0, 0);
    Desk().RunFor(1000);
    // Once the first bar has gone, the second drops into the freed band and the work area grows
    // back to 750.
    EXPECT_EQ(Shell().Band(second->m_hWnd), (RECT{0, 750, 1280, 800}));
    EXPECT_EQ(Shell().WorkArea(), (RECT{0, 0, 1280, 750}));
}

// A bar whose process ends without leaving (a crash, the machine ending it)
// holds nothing afterwards.
TEST_F(AppBarTest, ADockedBarWhoseProcessEndsGivesItsBandBackAndTheOthersMove)
{
    Shell().SetTaskbar(TaskbarSettings{ABE_BOTTOM, 40, false, true});
    const uint32_t glimmer = StartGlimmer();
    lcd::CGlimmerBar* bar = Bar(glimmer);
    ASSERT_NE(bar, nullptr);
    Desk().Send(bar->m_hWnd, WM_COMMAND, lcd::kCommandAutohide, 0);
    Desk().RunFor(400);
    ASSERT_EQ(bar->mBarState.mAutoHide, 0u);
    const HWND glimmerWindow = bar->m_hWnd;
    const LONG thickness = LONG(bar->mBarState.mDockSize[lcd::kEdgeBottom]);
    TestBar* other = StartTestBar();
    ASSERT_NE(other, nullptr);
    const HWND otherWindow = other->m_hWnd;
    // The other bar stacks above Glimmer's band, which in turn sits above the 40-pixel taskbar.
    ASSERT_EQ(Shell().Band(otherWindow), (RECT{0, 710 - thickness, 1280, 760 - thickness}));

    Desk().EndProcess(glimmer);
    Desk().RunFor(1000);
    EXPECT_FALSE(Shell().Registered(glimmerWindow));
    // With Glimmer's band gone, the other bar sits straight on the taskbar, 710 to 760.
    EXPECT_EQ(Shell().Band(otherWindow), (RECT{0, 710, 1280, 760})) << "told of the change, the other bar moves down";
    EXPECT_EQ(Shell().WorkArea(), (RECT{0, 0, 1280, 710}));

    Desk().EndProcess(Desk().Find(otherWindow)->process->Id());
    Desk().RunFor(1000);
    EXPECT_EQ(Shell().WorkArea(), (RECT{0, 0, 1280, 760})) << "the screen less the taskbar";
}

TEST_F(AppBarTest, AnAutoHiddenBarWhoseProcessEndsFreesTheEdgesSlot)
{
    const uint32_t glimmer = StartGlimmer();
    ASSERT_NE(Bar(glimmer), nullptr);
    ASSERT_EQ(Shell().AutoHideHolder(ABE_BOTTOM), Bar(glimmer)->m_hWnd);
    Desk().EndProcess(glimmer);
    Desk().RunFor(400);
    EXPECT_EQ(Shell().AutoHideHolder(ABE_BOTTOM), nullptr);
    TestBar* other = StartTestBar();
    ASSERT_NE(other, nullptr);
    // lParam 1 asks for the edge's auto-hide slot, and a result of 1 means it was granted, which
    // the freed slot now allows.
    APPBARDATA slot;
    slot.hWnd = reinterpret_cast<uintptr_t>(other->m_hWnd);
    slot.uEdge = ABE_BOTTOM;
    slot.lParam = 1;
    EXPECT_EQ(Shell().Message(ABM_SETAUTOHIDEBAR, slot), 1u);
    EXPECT_EQ(Shell().AutoHideHolder(ABE_BOTTOM), other->m_hWnd);
}

TEST_F(AppBarTest, AFullScreenApplicationPutsAnAlwaysOnTopBarAtTheBottom)
{
    TestBar* bar = StartTestBar();
    ASSERT_NE(bar, nullptr);
    // A second bar is started so that there is another top-level window for the z-order checks to
    // compare against.
    ASSERT_NE(StartTestBar(), nullptr);
    OnBar(bar, [&] {
        lcd::AppBarState state = bar->mBarState;
        state.mAlwaysOnTop = 1;
        bar->ApplyBarState(state);
    });
    // Always on top, the bar is at the front of the top-level list; under a full-screen
    // application it is moved to the back, and it returns to the front afterwards.
    EXPECT_EQ(Desk().TopLevelWindows().front(), bar->m_hWnd);
    Shell().FullScreenApp(true);
    Desk().RunFor(500);
    EXPECT_EQ(bar->mFullScreenApp, 1u);
    EXPECT_EQ(Desk().TopLevelWindows().back(), bar->m_hWnd);
    Shell().FullScreenApp(false);
    Desk().RunFor(500);
    EXPECT_EQ(bar->mFullScreenApp, 0u);
    EXPECT_EQ(Desk().TopLevelWindows().front(), bar->m_hWnd);
}

TEST_F(AppBarTest, FollowingTheTaskbarTakesOnlyTheAllowedBits)
{
    lcd::CGlimmerBar* bar = Bar(StartGlimmer());
    ASSERT_NE(bar, nullptr);
    struct Case {
        uint32_t allow;
        uint32_t mask;
        uint32_t state;
        uint32_t autoHide;
        uint32_t onTop;
    };
    // Starting from auto-hide 1, always on top 1.
    const Case cases[] = {
        {0x36, 2, 0, 1, 0}, {0x16, 2, 0, 1, 1}, {0x36, 1, 0, 0, 1}, {0x26, 1, 0, 1, 1}, {0x36, 3, 2, 0, 1},
    };
    for (const Case& c : cases) {
        OnBar(bar, [&] {
            bar->mBarState.mAutoHide = 1;
            bar->mBarState.mAlwaysOnTop = 1;
            bar->mAllowFlags = c.allow;
            bar->FollowTaskbarState(c.mask, c.state);
        });
        EXPECT_EQ(bar->mBarState.mAutoHide, c.autoHide) << "allow " << c.allow << " mask " << c.mask;
        EXPECT_EQ(bar->mBarState.mAlwaysOnTop, c.onTop) << "allow " << c.allow << " mask " << c.mask;
    }
}

TEST_F(AppBarTest, SizingAFloatingBarInPlaceKeepsTheDockedState)
{
    lcd::CGlimmerBar* bar = Bar(StartGlimmer());
    ASSERT_NE(bar, nullptr);
    OnBar(bar, [&] {
        lcd::AppBarState state = bar->mBarState;
        state.mEdge = lcd::kEdgeFloat;
        bar->ApplyBarState(state);
    });
    const lcd::AppBarState before = bar->mBarState;
    // An enter and exit with no movement between them must leave the docked state and dock sizes
    // alone.
    Desk().Send(bar->m_hWnd, WM_ENTERSIZEMOVE, 0, 0);
    Desk().Send(bar->m_hWnd, WM_EXITSIZEMOVE, 0, 0);
    EXPECT_EQ(bar->mBarState.mEdge, lcd::kEdgeFloat);
    EXPECT_EQ(bar->mBarState.mAutoHide, before.mAutoHide);
    EXPECT_EQ(bar->mBarState.mAlwaysOnTop, before.mAlwaysOnTop);
    // The dock sizes are copied into vectors so the arrays compare element by element.
    EXPECT_EQ(std::vector<uint32_t>(std::begin(bar->mBarState.mDockSize), std::end(bar->mBarState.mDockSize)),
              std::vector<uint32_t>(std::begin(before.mDockSize), std::end(before.mDockSize)));
    // A floating bar holds no band.
    EXPECT_EQ(Shell().Band(bar->m_hWnd), RECT{});
}

TEST_F(AppBarTest, MoveAnimatedEndsExactlyAtTheTargetOnTheVirtualClock)
{
    lcd::CGlimmerBar* bar = Bar(StartGlimmer());
    ASSERT_NE(bar, nullptr);
    for (bool fullDrag : {true, false}) {
        Desk().Settings().dragFullWindows = fullDrag;
        const DWORD before = Desk().TickCount();
        const RECT target{100, 100, 600, 160};
        OnBar(bar, [&] { bar->MoveAnimated(target); });
        EXPECT_EQ(Desk().ScreenRect(*Desk().Find(bar->m_hWnd)), target);
        const DWORD elapsed = Desk().TickCount() - before;
        // With full-window dragging the move takes at least 300 ms of virtual ticks; without it,
        // less.
        if (fullDrag) {
            EXPECT_GE(elapsed, 300u);
        } else {
            EXPECT_LT(elapsed, 300u);
        }
        // The bar goes back to the same rectangle, so the second pass starts from the same place
        // as the first.
        OnBar(bar, [&] { bar->MoveAnimated(RECT{0, 0, 500, 60}); });
    }
}

TEST_F(AppBarTest, MoveAnimatedStepsByTheFormulaAcrossATickCountWrap)
{
    lcd::CGlimmerBar* bar = Bar(StartGlimmer());
    ASSERT_NE(bar, nullptr);
    std::vector<std::pair<DWORD, RECT>> placed;
    // Every placement is recorded with the tick it happened on.
    bar->OnMessage(WM_WINDOWPOSCHANGED, [&](WPARAM, LPARAM) {
        placed.emplace_back(Desk().TickCount(), Desk().ScreenRect(*Desk().Find(bar->m_hWnd)));
        return LRESULT(0);
    });
    const RECT targets[] = {{100, 100, 600, 160}, {0, 700, 1280, 800}, {640, 0, 1000, 37}};
    // The second and third starts lie within 300 ms of the wrap, so the move crosses it. The DWORD
    // subtraction still gives the true elapsed time.
    const DWORD starts[] = {5000, 0xFFFFFFFFu - 150, 0xFFFFFFFFu - 5};
    for (size_t c = 0; c < std::size(targets); ++c) {
        const RECT to = targets[c];
        const RECT from = Desk().ScreenRect(*Desk().Find(bar->m_hWnd));
        Desk().SetTickCount(starts[c]);
        placed.clear();
        DWORD start = 0;
        OnBar(bar, [&] {
            start = Desk().TickCount();
            bar->MoveAnimated(to);
        });
        ASSERT_GT(placed.size(), 20u) << c;
        for (size_t i = 0; i + 1 < placed.size(); ++i) {
            // elapsed is 64 bits, so (a - b) * elapsed is computed in 64 bits before the division.
            const int64_t elapsed = DWORD(placed[i].first - start);
            ASSERT_LT(elapsed, 300) << c;
            // Each value moves linearly with truncation. Going from left 0 to 100, at 150 ms it is
            // 0 - (0 - 100) * 150 / 300, which is 50. Right and bottom come from the stepped width
            // and height, not from stepping right and bottom themselves.
            const auto step = [&](LONG a, LONG b) { return LONG(a - (a - b) * elapsed / 300); };
            const RECT expected{step(from.left, to.left), step(from.top, to.top),
                                step(from.left, to.left) + step(from.Width(), to.Width()),
                                step(from.top, to.top) + step(from.Height(), to.Height())};
            EXPECT_EQ(placed[i].second, expected) << "case " << c << " at " << elapsed << " ms";
        }
        // The last placement is exactly at the target, at or after 300 ms.
        EXPECT_EQ(placed.back().second, to) << c;
        EXPECT_GE(DWORD(placed.back().first - start), 300u) << c;
    }
    // Without full-window dragging: one placement, at the target.
    Desk().Settings().dragFullWindows = false;
    placed.clear();
    OnBar(bar, [&] { bar->MoveAnimated(RECT{0, 0, 500, 60}); });
    ASSERT_EQ(placed.size(), 1u);
    EXPECT_EQ(placed[0].second, (RECT{0, 0, 500, 60}));
}

} // namespace
