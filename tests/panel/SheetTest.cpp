// The sheet as the unit's client: the callbacks' effect on the pages, the
// mapping word and the panel key, the hidden start, closing and hiding.
#include "tests/panel/PanelFixture.h"

#include "panel/PanelIds.h"
#include "platform/ui/User.h"

#include <functional>
#include <map>
#include <string>

using namespace paneltest;

namespace {

// mMain holds the index of the main unit so tests can edit its settings and status blocks.
class SheetTest : public PanelFixture {
protected:
    // A main unit and a visible panel that has had its first tick.
    uint32_t StartWithMainUnit(std::vector<std::string> arguments = {})
    {
        // Returns StartPanel's id. The Tick gives the panel its first poll.
        mMain = mUnits.AddUnit(protocol::kUnitKindMain);
        const uint32_t id = StartPanel(std::move(arguments));
        Tick();
        return id;
    }
    protocol::SettingsBlock& Settings() { return mUnits.Unit(mMain).mSettings; }
    protocol::StatusBlock& Status() { return mUnits.Unit(mMain).mStatus; }
    void PressPanelKey()
    {
        // Each press adds one to the toggle count, and the sheet acts on the change at the next
        // poll.
        ++Status().mPanelToggleCount;
        Bump(mMain);
        Tick();
    }
    // A window of another program, in front of everything.
    void ShowOtherWindowInFront()
    {
        // The helper creates a visible window and keeps it alive with a message loop. Created
        // last, it stands in front of the sheet.
        StartHelper([] {
            ui::CreateWindowEx(0, "STATIC", "other", ui::WS_OVERLAPPEDWINDOW | ui::WS_VISIBLE, 0, 0, 300, 200, nullptr,
                               nullptr, nullptr, nullptr);
            ui::MSG msg;
            while (ui::GetMessage(&msg, nullptr, 0, 0)) {
                ui::DispatchMessage(&msg);
            }
            return ui::FALSE;
        });
    }
    size_t mMain = 0;
};

// Rows share one sheet and run in order, so a row with an unexpected value is read against the row
// before it.
TEST_F(SheetTest, EachCallbackSetsItsPageState)
{
    const uint32_t id = StartWithMainUnit();
    panel::CMyPropertySheet& sheet = *Sheet(id);
    panel::MainSettings& page = sheet.mSettingsPage;
    using Apply = std::function<void(protocol::SettingsBlock&, protocol::StatusBlock&)>;
    using Read = std::function<std::string()>;
    const Read clock = [&] { return std::to_string(page.mClockSelection); };
    const Read rate = [&] { return std::to_string(page.mRateSelection); };
    const Read protocolList = [&] { return std::to_string(page.mProtocolSelection); };
    const Read latency = [&] { return std::to_string(page.mLatencyPosition); };
    const Read fader = [&] { return std::to_string(page.mMasterFaderCheck); };
    const Read threshold = [&] { return page.mThresholdText.Str() + " " + std::to_string(page.mThresholdPosition); };
    const Read coax = [&] { return std::to_string(page.mCoaxSelection); };
    const Read delay = [&] { return std::to_string(page.mConverterDelayCheck); };
    const Read sync = [&] { return page.mSyncText.Str(); };
    // One character per stream pair, '0' or '1', from the Quick Start checks.
    const Read inputs = [&] {
        std::string boxes;
        for (int k = 0; k < panel::kStreamPairs; ++k) {
            boxes += char('0' + sheet.mQuickStartPage.mChecks[k]);
        }
        return boxes;
    };
    // Clock source 3 selects entry 1 and other sources select 0. Latency 1 to 7 gives positions 0
    // to 6, while 0 and 8 give 3. Protocol 9 gives 0. Rate 12345 follows 48000, so its row cannot
    // tell a kept selection from one set to 1. The threshold shows tenths, and its position is
    // value / 5 truncated, so 3 gives "-0.3" and 0. Mask 0x4 is bit 2 and 0x20000 is bit 17, which
    // fall in pairs 1 and 8 at two bits per pair.
    const struct {
        const char* what;
        Apply apply;
        Read read;
        std::string expected;
    } rows[] = {
        {"clock 3", [](auto& s, auto&) { s.mClockSource = 3; }, clock, "1"},
        {"clock 1", [](auto& s, auto&) { s.mClockSource = 1; }, clock, "0"},
        {"clock 3 again", [](auto& s, auto&) { s.mClockSource = 3; }, clock, "1"},
        {"clock 2", [](auto& s, auto&) { s.mClockSource = 2; }, clock, "0"},
        {"clock 3 once more", [](auto& s, auto&) { s.mClockSource = 3; }, clock, "1"},
        {"clock 4", [](auto& s, auto&) { s.mClockSource = 4; }, clock, "0"},
        {"rate 96000", [](auto& s, auto&) { s.mSampleRate = 96000; }, rate, "3"},
        {"rate 44100", [](auto& s, auto&) { s.mSampleRate = 44100; }, rate, "0"},
        {"rate 88200", [](auto& s, auto&) { s.mSampleRate = 88200; }, rate, "2"},
        {"rate 48000", [](auto& s, auto&) { s.mSampleRate = 48000; }, rate, "1"},
        {"rate 12345", [](auto& s, auto&) { s.mSampleRate = 12345; }, rate, "1"},
        {"protocol 2", [](auto& s, auto&) { s.mControlProtocol = 2; }, protocolList, "3"},
        {"protocol 3", [](auto& s, auto&) { s.mControlProtocol = 3; }, protocolList, "4"},
        {"protocol 4", [](auto& s, auto&) { s.mControlProtocol = 4; }, protocolList, "1"},
        {"protocol 5", [](auto& s, auto&) { s.mControlProtocol = 5; }, protocolList, "2"},
        {"protocol 1", [](auto& s, auto&) { s.mControlProtocol = 1; }, protocolList, "0"},
        {"protocol 2 again", [](auto& s, auto&) { s.mControlProtocol = 2; }, protocolList, "3"},
        {"protocol 9", [](auto& s, auto&) { s.mControlProtocol = 9; }, protocolList, "0"},
        {"latency 1", [](auto& s, auto&) { s.mLatency = 1; }, latency, "0"},
        {"latency 7", [](auto& s, auto&) { s.mLatency = 7; }, latency, "6"},
        {"latency 0", [](auto& s, auto&) { s.mLatency = 0; }, latency, "3"},
        {"latency 7 again", [](auto& s, auto&) { s.mLatency = 7; }, latency, "6"},
        {"latency 8", [](auto& s, auto&) { s.mLatency = 8; }, latency, "3"},
        {"master fader 2", [](auto& s, auto&) { s.mMasterFaderMode = 2; }, fader, "1"},
        {"master fader 1", [](auto& s, auto&) { s.mMasterFaderMode = 1; }, fader, "0"},
        {"threshold 0", [](auto& s, auto&) { s.mOverloadThreshold = 0; }, threshold, "-0.0 0"},
        {"threshold 25", [](auto& s, auto&) { s.mOverloadThreshold = 25; }, threshold, "-2.5 5"},
        {"threshold 50", [](auto& s, auto&) { s.mOverloadThreshold = 50; }, threshold, "-5.0 10"},
        {"threshold 3", [](auto& s, auto&) { s.mOverloadThreshold = 3; }, threshold, "-0.3 0"},
        {"coax 2", [](auto& s, auto&) { s.mCoaxSource = 2; }, coax, "1"},
        {"coax 1", [](auto& s, auto&) { s.mCoaxSource = 1; }, coax, "0"},
        {"indicator 54: 4", [](auto&, auto& t) { t.mIndicator54 = 4; }, coax, "1"},
        {"indicator 54: 5", [](auto&, auto& t) { t.mIndicator54 = 5; }, coax, "0"},
        {"indicator 54: 4 again", [](auto&, auto& t) { t.mIndicator54 = 4; }, coax, "1"},
        {"indicator 54: 7", [](auto&, auto& t) { t.mIndicator54 = 7; }, coax, "1"},
        {"converter delay 1", [](auto& s, auto&) { s.mConverterDelay = 1; }, delay, "1"},
        {"converter delay 0", [](auto& s, auto&) { s.mConverterDelay = 0; }, delay, "0"},
        {"sync lock", [](auto&, auto& t) { t.mSyncLock = 1; }, sync, "In Sync"},
        {"sync lost", [](auto&, auto& t) { t.mSyncLock = 0; }, sync, ""},
        {"input mask, one bit of pair 1 and pair 8", [](auto& s, auto&) { s.mInputStreamMask = 0x4 | 0x20000; }, inputs, "010000001"},
    };
    for (const auto& row : rows) {
        // Both blocks are edited, then Bump and Tick let the sheet's callbacks read them.
        row.apply(Settings(), Status());
        Bump(mMain);
        Tick();
        EXPECT_EQ(row.read(), row.expected) << row.what;
    }
    // The active page shows what its members hold.
    EXPECT_EQ(mDesktop.Send(Item(page.m_hWnd, panel::kIdcLatencySlider), ui::TBM_GETPOS, 0, 0), 3);
    EXPECT_EQ(Text(Item(page.m_hWnd, panel::kIdcThresholdEdit)), "-0.3");
    EXPECT_EQ(mDesktop.Send(Item(page.m_hWnd, panel::kIdcCoaxList), ui::CB_GETCURSEL, 0, 0), 1);
}

TEST_F(SheetTest, AnInactivePageShowsItsMembersAtItsNextActivation)
{
    const uint32_t id = StartWithMainUnit();
    panel::CMyPropertySheet& sheet = *Sheet(id);
    // 0x30000 sets bits 16 and 17, both in output pair 8. Its check sits at kStreamPairs + 8,
    // after the input checks.
    Settings().mOutputStreamMask = 0x30000;
    Bump(mMain);
    Tick();
    EXPECT_EQ(sheet.mQuickStartPage.mOutputMask, 0x30000u);
    EXPECT_EQ(sheet.mQuickStartPage.mChecks[panel::kStreamPairs + 8], 1);
    // The Quick Start page has no window yet, so only its members changed.
    EXPECT_EQ(sheet.mQuickStartPage.m_hWnd, nullptr);
    // Choosing tab 2 creates the page, which must build its box from the stored member.
    ASSERT_EQ(mInput.Choose(Item(Window(id), mfc::AFX_IDC_TAB_CONTROL), 2), "");
    const ui::HWND box = Item(sheet.mQuickStartPage.m_hWnd, panel::kIdcFirstStreamBox + panel::kStreamPairs + 8);
    EXPECT_EQ(mDesktop.Send(box, ui::BM_GETCHECK, 0, 0), ui::LRESULT(ui::BST_CHECKED));
}

TEST_F(SheetTest, TheMappingWordShowsTheHiddenSheetOnTheMidiPage)
{
    // "H" starts the sheet hidden.
    const uint32_t id = StartWithMainUnit({"H"});
    panel::CMyPropertySheet& sheet = *Sheet(id);
    ASSERT_FALSE(Visible(id));
    // This mapping word shows the sheet, turns it to page 1, and is stored in the MIDI page.
    Status().mMidiMapping = 0x41001085;
    Bump(mMain);
    Tick();
    EXPECT_TRUE(Visible(id));
    EXPECT_EQ(sheet.GetActiveIndex(), 1);
    EXPECT_NE(sheet.mMidiPage.m_hWnd, nullptr);
    EXPECT_TRUE(sheet.mMidiPage.mActive);
    EXPECT_EQ(sheet.mMidiPage.mMapping, 0x41001085u);
}

TEST_F(SheetTest, ThePanelKeyHidesAFrontSheetAndBringsOtherwise)
{
    const uint32_t id = StartWithMainUnit();
    ASSERT_EQ(mDesktop.Foreground(), Window(id));
    // The sheet is in front, so the first press hides it and the second shows it again.
    PressPanelKey();
    EXPECT_FALSE(Visible(id));
    PressPanelKey();
    EXPECT_TRUE(Visible(id));
    EXPECT_EQ(mDesktop.Foreground(), Window(id));
    ShowOtherWindowInFront();
    ASSERT_NE(mDesktop.Foreground(), Window(id));
    // A shown sheet behind another window is brought to the front, not hidden.
    PressPanelKey();
    EXPECT_TRUE(Visible(id));
    EXPECT_EQ(mDesktop.Foreground(), Window(id));
}

TEST_F(SheetTest, AHiddenStartStaysHiddenUntilATrigger)
{
    // One main unit serves every row; each row starts its own hidden panel.
    mMain = mUnits.AddUnit(protocol::kUnitKindMain);
    const struct {
        const char* trigger;
        std::function<void()> fire;
    } rows[] = {
        {"a second start", [this] { StartPanel(); }},
        {"the mapping word", [this] {
             Status().mMidiMapping = 0x80;
             Bump(mMain);
             Tick();
         }},
        {"the panel key", [this] { PressPanelKey(); }},
    };
    for (const auto& row : rows) {
        const uint32_t id = StartPanel({"H"});
        Tick();
        const ui::HWND sheet = Window(id);
        // Showing the sheet from outside is overridden, and it stays hidden until a trigger fires.
        StartHelper([sheet] {
            ui::ShowWindow(sheet, ui::SW_SHOW);
            return ui::FALSE;
        });
        EXPECT_FALSE(Visible(id)) << row.trigger;
        row.fire();
        EXPECT_TRUE(Visible(id)) << row.trigger;
        // Ending the process gives the next row a fresh start.
        mDesktop.EndProcess(id);
        mDesktop.Settle();
        // A word left in place would show the next start at its first poll.
        Status().mMidiMapping = 0;
    }
}

// Shift with OK or close ends the process, and without Shift those actions only hide the sheet.
// Esc leaves it shown and running either way.
TEST_F(SheetTest, OkAndCloseHideWithoutShiftAndEndWithIt)
{
    const struct {
        const char* action;
        bool shift;
        bool visible;
        bool running;
    } rows[] = {
        {"OK", false, false, true},   {"OK", true, false, false},  {"close", false, false, true},
        {"close", true, false, false}, {"Esc", false, true, true}, {"Esc", true, true, true},
    };
    for (const auto& row : rows) {
        const uint32_t id = StartPanel();
        const ui::HWND sheet = Window(id);
        // What the Settings page asks at its start: OK becomes Close, Cancel is off.
        StartHelper([sheet] {
            ui::EnableWindow(ui::GetDlgItem(sheet, ui::IDCANCEL), ui::FALSE);
            return ui::FALSE;
        });
        const std::string action = row.action;
        if (action == "OK") {
            // Shift is held for the click and released afterwards, so it does not carry over into
            // the next row.
            mDesktop.SetKeys(row.shift, false);
            EXPECT_EQ(mInput.Click(Item(sheet, ui::IDOK)), "");
            mDesktop.SetKeys(false, false);
        } else if (action == "close") {
            EXPECT_EQ(mInput.Close(sheet, row.shift), "");
        } else {
            mDesktop.SetKeys(row.shift, false);
            mInput.Key(ui::VK_ESCAPE, row.shift);
            mDesktop.SetKeys(false, false);
        }
        mDesktop.Settle();
        EXPECT_EQ(mDesktop.Running(id), row.running) << row.action << (row.shift ? " with Shift" : "");
        if (row.running) {
            EXPECT_EQ(Visible(id), row.visible) << row.action << (row.shift ? " with Shift" : "");
            // A process still running is ended before the next row starts.
            mDesktop.EndProcess(id);
            mDesktop.Settle();
        }
    }
}

// The page lies over the middle of the tab control; its tabs stay reachable.
TEST_F(SheetTest, AClickOnTheTabStripReachesItWhereItIsClicked)
{
    const uint32_t id = StartWithMainUnit();
    const ui::HWND tabs = Item(Window(id), mfc::AFX_IDC_TAB_CONTROL);
    // Returns the centre of a tab's rectangle. The EXPECT_NE catches a failed TCM_GETITEMRECT.
    const auto middleOf = [this, tabs](int index) {
        ui::RECT tab{};
        EXPECT_NE(mDesktop.Send(tabs, ui::TCM_GETITEMRECT, ui::WPARAM(index), reinterpret_cast<ui::LPARAM>(&tab)), 0);
        return ui::POINT{tab.left + tab.Width() / 2, tab.top + tab.Height() / 2};
    };
    // The centre of the strip is under the page, so a plain click there is refused.
    EXPECT_EQ(mInput.Click(tabs), "the window is covered") << "a click at the centre lands on the page";
    EXPECT_EQ(mInput.ClickAt(tabs, middleOf(1)), "");
    EXPECT_EQ(Sheet(id)->GetActiveIndex(), 1);
    EXPECT_EQ(mInput.RightClick(tabs, middleOf(2)), "");
    // A point 100 pixels down at the middle of the strip is under the page.
    EXPECT_EQ(mInput.RightClick(tabs, ui::POINT{mDesktop.ClientRect(*mDesktop.Find(tabs)).right / 2, 100}),
              "the window is covered");
}

// The first activation of the MIDI page focuses its number field, hidden
// outside programming mode: the user stays on the strip all the same.
TEST_F(SheetTest, RightOnTheFocusedStripWalksThePagesWithTheFocusOnTheStrip)
{
    const uint32_t id = StartWithMainUnit();
    const ui::HWND tabs = Item(Window(id), mfc::AFX_IDC_TAB_CONTROL);
    ui::RECT last{};
    mDesktop.Send(tabs, ui::TCM_GETITEMRECT, 2, reinterpret_cast<ui::LPARAM>(&last));
    // Clicking 20 pixels past the last tab hits the strip but no tab. This focuses the strip and
    // leaves page 0 active.
    ASSERT_EQ(mInput.ClickAt(tabs, ui::POINT{last.right + 20, last.top + last.Height() / 2}), "");
    ASSERT_EQ(mDesktop.Focus(), tabs);
    for (int page = 1; page <= 2; ++page) {
        // Each Right moves one page, and the focus stays on the strip.
        ASSERT_EQ(mInput.Key(ui::VK_RIGHT), "");
        EXPECT_EQ(Sheet(id)->GetActiveIndex(), page);
        EXPECT_EQ(mDesktop.Focus(), tabs) << "page " << page;
    }
}

// The unit's word turns the sheet to the MIDI page with the focus on the
// Settings page, which hides: at the page's first activation its hidden
// number field takes the focus, at a later one nothing does. Either way the
// keyboard user is left on a control, and Tab goes on from it.
TEST_F(SheetTest, ThePageTurnedByTheMappingWordLeavesTheFocusWhereTabGoesOn)
{
    // shownOnTheStrip gives the MIDI page an earlier activation by choosing its tab. earlierWord
    // gives it one through the unit's word. word is the word that turns the page.
    const struct {
        const char* turn;
        bool shownOnTheStrip;
        uint32_t earlierWord; // 0: none
        uint32_t word;
    } rows[] = {
        {"first, outside programming mode", false, 0, 0x41001005},
        {"first, in programming mode", false, 0, 0x41001085},
        {"later, the page left outside programming mode", true, 0, 0x41001085},
        {"later, the page left in programming mode", false, 0x41001085, 0x41001086},
    };
    mMain = mUnits.AddUnit(protocol::kUnitKindMain);
    // Sets the word and polls it so the sheet acts on it.
    const auto turnByWord = [this](uint32_t word) {
        Status().mMidiMapping = word;
        Bump(mMain);
        Tick();
    };
    // A tab stop shown and enabled, and so are the windows round it.
    const auto onAControl = [this](ui::HWND hwnd) {
        const ui::Window* window = mDesktop.Find(hwnd);
        if (window == nullptr || (window->style & ui::WS_TABSTOP) == 0) {
            return false;
        }
        // Walks up to the top window; every window on the way must be shown and enabled.
        for (; window != nullptr; window = window->parent) {
            if (!window->Visible() || !window->Enabled()) {
                return false;
            }
        }
        return true;
    };
    for (const auto& row : rows) {
        const uint32_t id = StartPanel();
        Tick();
        const ui::HWND tabs = Item(Window(id), mfc::AFX_IDC_TAB_CONTROL);
        if (row.shownOnTheStrip) {
            ASSERT_EQ(mInput.Choose(tabs, 1), "");
        }
        if (row.earlierWord != 0) {
            turnByWord(row.earlierWord);
        }
        // Back on page 0, one Tab puts the focus in a Settings control before the word arrives.
        ASSERT_EQ(mInput.Choose(tabs, 0), "");
        ASSERT_EQ(mInput.Tab(), "");
        ASSERT_EQ(mDesktop.Find(mDesktop.Focus())->parent->handle, Sheet(id)->mSettingsPage.m_hWnd) << row.turn;
        turnByWord(row.word);
        ASSERT_EQ(Sheet(id)->GetActiveIndex(), 1) << row.turn;
        const ui::HWND focus = mDesktop.Focus();
        EXPECT_TRUE(onAControl(focus)) << row.turn;
        // Tab must move the focus on to another control.
        ASSERT_EQ(mInput.Tab(), "") << row.turn;
        EXPECT_NE(mDesktop.Focus(), focus) << row.turn;
        EXPECT_TRUE(onAControl(mDesktop.Focus())) << row.turn;
        mDesktop.EndProcess(id);
        mDesktop.Settle();
        // A word left in place would turn the next start at its first poll.
        Status().mMidiMapping = 0;
    }
}

// From the strip into the page, then the buttons a person sees; the Help
// button of a sheet without help is never a stop.
TEST_F(SheetTest, TabWalksTheStripThenThePageThenTheShownButtons)
{
    const uint32_t id = StartWithMainUnit();
    const ui::HWND sheet = Window(id);
    const ui::HWND tabs = Item(sheet, mfc::AFX_IDC_TAB_CONTROL);
    EXPECT_FALSE(mDesktop.Find(Item(sheet, ui::IDHELP))->Visible());
    ASSERT_EQ(mInput.Choose(tabs, 0), "");
    std::vector<ui::HWND> stops;
    // Stops when the focus returns to the strip, with a limit of 30 presses so a walk that never
    // returns still ends.
    for (int i = 0; i < 30 && (stops.empty() || stops.back() != tabs); ++i) {
        ASSERT_EQ(mInput.Tab(), "");
        stops.push_back(mDesktop.Focus());
    }
    ASSERT_GE(stops.size(), 3u);
    ASSERT_EQ(stops.back(), tabs) << "Tab comes round to the strip";
    EXPECT_EQ(mDesktop.Find(stops.front())->parent->handle, Sheet(id)->mSettingsPage.m_hWnd);
    // OK is the last stop before the strip, and the Help button is never a stop.
    EXPECT_EQ(stops[stops.size() - 2], Item(sheet, ui::IDOK));
    for (const ui::HWND stop : stops) {
        EXPECT_NE(stop, Item(sheet, ui::IDHELP));
    }
}

TEST_F(SheetTest, KickIdleReachesTheSheetsOwnChildrenOncePerBurstAndNoPagesControls)
{
    const uint32_t id = StartWithMainUnit();
    panel::CMyPropertySheet& sheet = *Sheet(id);
    std::map<std::string, int> kicks;
    // Installs a WM_KICKIDLE counter after setting the count to zero. A kick with both parameters
    // zero adds 1 and any other kick adds 100, so wrong parameters show up in the totals.
    const auto count = [&kicks](mfc::CWnd& window, const std::string& name) {
        kicks[name] = 0;
        window.OnMessage(ui::WM_KICKIDLE, [&kicks, name](ui::WPARAM wParam, ui::LPARAM lParam) {
            kicks[name] += wParam == 0 && lParam == 0 ? 1 : 100;
            return ui::LRESULT(0);
        });
    };
    count(sheet.mSettingsPage, "page");
    count(*sheet.GetTabControl(), "tabs");
    count(sheet.mStatusLine, "status line");
    count(sheet.mSettingsPage.mThresholdEdit, "page's edit");
    count(sheet.mSettingsPage.mConverterDelayBox, "page's check box");
    for (int i = 0; i < 3; ++i) {
        // Three posts processed in one Settle form a single burst.
        mDesktop.Post(Window(id), ui::WM_USER + 7, 0, 0);
    }
    mDesktop.Settle();
    // The sheet's own children (page, strip and status line) get one kick each. The page's
    // controls get none.
    const std::map<std::string, int> once{{"page", 1}, {"tabs", 1}, {"status line", 1}, {"page's edit", 0}, {"page's check box", 0}};
    EXPECT_EQ(kicks, once);
    // A second Settle with nothing posted adds no kicks.
    mDesktop.Settle();
    EXPECT_EQ(kicks, once) << "no message, no idle";
    // A new post starts a second burst and one more kick each.
    mDesktop.Post(Window(id), ui::WM_USER + 7, 0, 0);
    mDesktop.Settle();
    EXPECT_EQ(kicks, (std::map<std::string, int>{{"page", 2}, {"tabs", 2}, {"status line", 2}, {"page's edit", 0}, {"page's check box", 0}}));
}

TEST_F(SheetTest, TheStatusLineIsAHiddenBorderedStaticAlongTheBottom)
{
    const uint32_t id = StartWithMainUnit();
    const ui::Window* sheet = mDesktop.Find(Window(id));
    const ui::Window* line = mDesktop.Find(Sheet(id)->mStatusLine.m_hWnd);
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(line->windowClass->name, "STATIC");
    EXPECT_EQ(line->parent, sheet);
    EXPECT_EQ(line->controlId, 0);
    EXPECT_EQ(line->text, "");
    EXPECT_FALSE(line->Visible());
    // The exact style has no WS_VISIBLE, which is why the line is hidden.
    EXPECT_EQ(line->style, ui::WS_CHILD | ui::WS_BORDER | ui::WS_TABSTOP);
    EXPECT_EQ(line->exStyle, ui::WS_EX_CLIENTEDGE);
    const ui::LONG bottom = mDesktop.ClientRect(*sheet).bottom;
    // 6 pixels from the left, 30 above the client bottom, and 350 × 24 in size.
    EXPECT_EQ(line->rect, (ui::RECT{6, bottom - 30, 6 + 350, bottom - 30 + 24}));
    ASSERT_NE(sheet->font, nullptr);
    // The line shares the sheet's font handle.
    EXPECT_EQ(line->font, sheet->font);
}

TEST_F(SheetTest, TheApplyCommandSendsNothing)
{
    const uint32_t id = StartWithMainUnit();
    mUnits.ClearRequests();
    // Apply arrives as a WM_COMMAND. It must cause no request and must not end the process.
    mDesktop.Send(Window(id), ui::WM_COMMAND, ui::MAKEWPARAM(ui::WORD(ui::ID_APPLY_NOW), ui::BN_CLICKED),
                  reinterpret_cast<ui::LPARAM>(Item(Window(id), ui::ID_APPLY_NOW)));
    EXPECT_TRUE(mUnits.Requests().empty());
    EXPECT_TRUE(mDesktop.Running(id));
}

} // namespace
