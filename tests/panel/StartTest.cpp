// The panel's start: the command line, the single instance, and what a start
// with a main unit sends and shows.
#include "tests/panel/PanelFixture.h"

#include "panel/PanelIds.h"
#include "platform/ui/NamedMutexes.h"
#include "platform/ui/User.h"

using namespace paneltest;

namespace {

// Adds nothing to PanelFixture; every test starts the panel through the fixture's helpers and
// checks the desktop it leaves behind.
class StartTest : public PanelFixture {};

// Probes that reached the helper's window; written on its UI thread only.
int gProbes = 0;

// Treats any message numbered at or above the first registered message as a probe: it counts the
// probe and answers 1. Every other message goes to the default procedure, so the window still
// behaves as an ordinary top-level window.
ui::LRESULT AnswersOne(ui::HWND hwnd, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam)
{
    if (message >= ui::kFirstRegisteredMessage) {
        ++gProbes;
        return 1;
    }
    return ui::DefWindowProc(hwnd, message, wParam, lParam);
}

// A window of another program that answers every registered message with 1.
ui::BOOL RunWindowAnsweringOne()
{
    ui::WNDCLASS windowClass;
    windowClass.lpfnWndProc = AnswersOne;
    windowClass.lpszClassName = "AnswersOne";
    ui::RegisterClass(&windowClass);
    ui::CreateWindowEx(0, "AnswersOne", "other", ui::WS_OVERLAPPEDWINDOW | ui::WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr,
                       nullptr, nullptr);
    ui::MSG msg;
    // The loop runs until the helper's thread receives a quit message. gProbes is written only
    // here, on that thread.
    while (ui::GetMessage(&msg, nullptr, 0, 0)) {
        ui::DispatchMessage(&msg);
    }
    return ui::FALSE;
}

// Only a single argument that starts with an uppercase H starts the panel hidden. The rows "h", H
// followed by a second argument, and H not at the front all stay visible. Each row ends its
// process and settles the desktop before the next row starts, so the next start does not find the
// previous instance still running.
TEST_F(StartTest, OneArgumentBeginningWithUpperCaseHStartsHidden)
{
    const struct {
        std::vector<std::string> arguments;
        bool visible;
    } rows[] = {
        {{}, true}, {{"H"}, false}, {{"Hxyz"}, false}, {{"h"}, true}, {{"H", "x"}, true}, {{"xH"}, true},
    };
    for (const auto& row : rows) {
        const uint32_t id = StartPanel(row.arguments);
        ASSERT_NE(Sheet(id), nullptr);
        // The streamed text names the row's first argument, or "[]" when there is none, so a
        // failing row can be identified.
        EXPECT_EQ(Visible(id), row.visible) << (row.arguments.empty() ? "[]" : row.arguments[0]);
        EXPECT_EQ(Sheet(id)->mVisible, row.visible);
        mDesktop.EndProcess(id);
        mDesktop.Settle();
    }
}

TEST_F(StartTest, ASecondStartShowsTheHiddenFirstInFrontAndEnds)
{
    mUnits.AddUnit(protocol::kUnitKindMain);
    const uint32_t first = StartPanel({"H"});
    ASSERT_FALSE(Visible(first));
    // The count from Creates(0) is taken between the two starts and must not change, so the second
    // start adds nothing on the main unit.
    const uint32_t creates = mUnits.Creates(0);
    const uint32_t second = StartPanel({"H"});
    EXPECT_FALSE(mDesktop.Running(second));
    EXPECT_EQ(mUnits.Creates(0), creates);
    EXPECT_TRUE(Visible(first));
    EXPECT_EQ(mDesktop.Foreground(), Window(first));
    EXPECT_TRUE(mDesktop.Running(first));
}

TEST_F(StartTest, ASecondStartRestoresAMinimisedFirst)
{
    const uint32_t first = StartPanel();
    const ui::HWND sheet = Window(first);
    // The minimise is done by the helper, which is another program, so the change reaches the
    // first sheet from outside its own process.
    StartHelper([sheet] {
        ui::ShowWindow(sheet, ui::SW_MINIMIZE);
        return ui::FALSE;
    });
    ASSERT_TRUE(mDesktop.Find(sheet)->style & ui::WS_MINIMIZE);
    StartPanel();
    EXPECT_FALSE(mDesktop.Find(sheet)->style & ui::WS_MINIMIZE);
    EXPECT_TRUE(Visible(first));
}

TEST_F(StartTest, AHungFirstIsNotWaitedForAndNothingIsActivated)
{
    const uint32_t first = StartPanel();
    const ui::HWND before = mDesktop.Foreground();
    // With the first process hung, the probe gets no answer. The second start must still end,
    // leave the foreground window unchanged, and finish in less simulated time than the probe's
    // time-out.
    mDesktop.SetHung(first, true);
    const sim::Cycles started = mDesktop.Clock().Now();
    const uint32_t second = StartPanel();
    EXPECT_FALSE(mDesktop.Running(second));
    EXPECT_EQ(mDesktop.Foreground(), before);
    // At once: the probe's time-out was not waited for.
    EXPECT_LT(mDesktop.Clock().Now() - started, sim::CyclesFromMilliseconds(panel::kProbeMilliseconds));
    mDesktop.SetHung(first, false);
}

TEST_F(StartTest, AWindowAnsweringAnotherValueIsSkipped)
{
    const uint32_t first = StartPanel({"H"});
    // gProbes is a global shared between tests, so it is reset before the helper's window exists.
    gProbes = 0;
    StartHelper(RunWindowAnsweringOne);
    // With the helper's window on the desktop, the second start probes it once (gProbes becomes
    // 1), does not stop there, and still shows the first panel in front.
    const uint32_t second = StartPanel();
    EXPECT_FALSE(mDesktop.Running(second));
    EXPECT_EQ(gProbes, 1);
    EXPECT_TRUE(Visible(first));
    EXPECT_EQ(mDesktop.Foreground(), Window(first));
}

TEST_F(StartTest, AccessDeniedOnTheMutexStillProbes)
{
    gProbes = 0;
    StartHelper(RunWindowAnsweringOne);
    // Access to the instance mutex is refused and no panel is running. The start still probes
    // once, then ends without adding a top-level window.
    mDesktop.Mutexes().DenyAccess(panel::kInstanceMutexName, true);
    const size_t windows = mDesktop.TopLevelWindows().size();
    const uint32_t id = StartPanel();
    EXPECT_FALSE(mDesktop.Running(id));
    EXPECT_EQ(gProbes, 1);
    EXPECT_EQ(mDesktop.TopLevelWindows().size(), windows);
}

TEST_F(StartTest, AStartWithAMainUnitAttachesAndWaitsForTheFirstTick)
{
    const size_t main = mUnits.AddUnit(protocol::kUnitKindMain);
    protocol::StatusBlock& status = mUnits.Unit(main).mStatus;
    // The expected texts below follow from these values: 0x00010102 shows as 258 (0x0102),
    // 0x00AB0000 as 171 (0xAB), 0x1234 as 52 (0x34) and 0xFF05 as 5 (0x05).
    status.mRegisterVersion = 0x00010102;
    status.mHardwareVersion = 0x00AB0000;
    status.mArmVersion = 0x1234;
    status.mFpgaVersion = 0xFF05;
    const uint32_t id = StartPanel();
    // The filing reads the unit's status; the attachment is the last command.
    std::vector<uint32_t> commands = Commands(main);
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back(), protocol::CmdSetPanelAttached);
    commands.pop_back();
    // Only the kind of the earlier commands is checked: each one must be a status read, however
    // many there are.
    EXPECT_EQ(commands, std::vector<uint32_t>(commands.size(), protocol::CmdReadStatus));
    EXPECT_EQ(mUnits.Unit(main).mPanelAttached, 1u);

    const ui::HWND sheet = Window(id);
    EXPECT_FALSE(mDesktop.Find(Item(sheet, ui::IDCANCEL))->Visible());
    EXPECT_FALSE(mInput.Unreachable(Item(sheet, ui::ID_APPLY_NOW)).empty());
    EXPECT_FALSE(mInput.Unreachable(Item(sheet, ui::IDHELP)).empty());
    // OK sits where Help was before the move: four buttons, 6 pixels apart.
    const ui::RECT ok = mDesktop.Find(Item(sheet, ui::IDOK))->rect;
    const ui::RECT cancel = mDesktop.Find(Item(sheet, ui::IDCANCEL))->rect;
    // Cancel's left edge minus one step of width + 6 gives the first slot, and three more steps
    // give the fourth. For a button 75 wide with Cancel at 200, OK's left edge is 200 - 81 + 243 =
    // 362.
    EXPECT_EQ(ok.left, cancel.left - (cancel.Width() + 6) + 3 * (cancel.Width() + 6));
    EXPECT_EQ(Sheet(id)->mTimerId, panel::kPollTimerId);

    // A single tick makes all three pages present and fills the settings page's version texts from
    // the status block.
    Tick();
    panel::CMyPropertySheet& panel = *Sheet(id);
    EXPECT_TRUE(panel.mSettingsPage.mPresent);
    EXPECT_TRUE(panel.mMidiPage.mPresent);
    EXPECT_TRUE(panel.mQuickStartPage.mPresent);
    const ui::HWND page = panel.mSettingsPage.m_hWnd;
    EXPECT_EQ(Text(Item(page, panel::kIdcRegisterText)), "Register: 258");
    EXPECT_EQ(Text(Item(page, panel::kIdcHardwareText)), "Hardware: 171");
    EXPECT_EQ(Text(Item(page, panel::kIdcArmText)), "ARM: 52");
    EXPECT_EQ(Text(Item(page, panel::kIdcFpgaText)), "FPGA: 5");

    // The steady cost: one change-count read per tick.
    mUnits.ClearRequests();
    // Requests are cleared first, so only what the four ticks send is compared: one change-count
    // read per tick and nothing else.
    Tick(4);
    EXPECT_EQ(Commands(main), (std::vector<uint32_t>(4, protocol::CmdGetChangeCount)));
}

} // namespace
