// Controls: changes by code notify nothing, the user's acts notify once,
// after the state changed; up-downs, focus, the dialog manager.
#include "platform/ui/MessageBox.h"
#include "platform/ui/NonClient.h"
#include "platform/win32/Synchronization.h"
#include "tests/platform/ui/DialogFixture.h"

using namespace ui;
using uitest::DialogFixture;
using namespace uitest;

namespace {
class ControlTest : public DialogFixture {};

// A modal dialog's template: an OK button alone.
DialogTemplate OkBox()
{
    // A 100 by 60 popup with one default OK button. The tests keep the result in static storage
    // and pass its address to the dialog-box calls.
    DialogTemplate box;
    box.style = WS_POPUP | WS_CAPTION;
    box.cx = 100;
    box.cy = 60;
    box.items = {{"BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0, 10, 40, 40, 14}};
    return box;
}
} // namespace

TEST_F(ControlTest, ChangesByCodeNotifyNothingAndTheUsersActsNotifyOnceAfterTheChange)
{
    OpenDialog();
    const HWND check = Item(kCheck);
    const HWND radioA = Item(kRadioA);
    const HWND radioB = Item(kRadioB);
    const HWND combo = Item(kCombo);
    const HWND slider = Item(kSlider);
    const HWND tabs = Item(kTabs);
    // Every change here is made by code on the dialog's thread, so none of them may notify and the
    // log must stay empty.
    OnThread([&] {
        SendMessage(check, BM_SETCHECK, BST_CHECKED, 0);
        SendMessage(check, BM_SETCHECK, BST_UNCHECKED, 0);
        SendMessage(radioA, BM_SETCHECK, BST_CHECKED, 0);
        for (const char* item : {"one", "two", "three"}) {
            SendMessage(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
            TCITEM tab;
            tab.mask = TCIF_TEXT;
            tab.pszText = item;
            SendMessage(tabs, TCM_INSERTITEM, 3, reinterpret_cast<LPARAM>(&tab));
        }
        SendMessage(combo, CB_SETCURSEL, 1, 0);
        // The range 0 to 10 and position 2 set the starting point of the drag case below.
        SendMessage(slider, TBM_SETRANGE, FALSE, MAKELPARAM(0, 10));
        SendMessage(slider, TBM_SETPOS, TRUE, 2);
        SendMessage(tabs, TCM_SETCURSEL, 2, 0);
        SendMessage(tabs, TCM_SETCURSEL, 0, 0);
    });
    EXPECT_TRUE(mDialogLog.lines.empty());

    // act names the case in failure messages, and run returns "" on success or the reason it
    // failed. notified is the exact log the case must leave, and state checks the control
    // afterwards.
    struct Case {
        const char* act;
        std::function<std::string()> run;
        std::vector<std::string> notified;
        std::function<bool()> state;
    };
    // The cases run in order on the same controls. "combo, same index" picks the 2 that the
    // previous case left, so it must notify nothing. The drag from 2 to 5 logs one line per step
    // through 3, 4 and 5, then two lines that end the drag. The tab change logs two notifications
    // in that order.
    const std::vector<Case> cases{
        {"check box", [&] { return mInput.Click(check); }, {"command 10 0"},
         [&] { return Desk().Send(check, BM_GETCHECK, 0, 0) == LRESULT(BST_CHECKED); }},
        {"radio", [&] { return mInput.Click(radioB); }, {"command 12 0"},
         [&] {
             // A radio click checks B and clears A.
             return Desk().Send(radioB, BM_GETCHECK, 0, 0) == LRESULT(BST_CHECKED) &&
                    Desk().Send(radioA, BM_GETCHECK, 0, 0) == LRESULT(BST_UNCHECKED);
         }},
        {"combo, new index", [&] { return mInput.Choose(combo, 2); }, {"command 13 1"},
         [&] { return Desk().Send(combo, CB_GETCURSEL, 0, 0) == 2 && Desk().Focus() == combo; }},
        {"combo, same index", [&] { return mInput.Choose(combo, 2); }, {}, [&] { return true; }},
        {"slider drag 2 -> 5", [&] { return mInput.Drag(slider, 5); },
         {"hscroll 14 5 3", "hscroll 14 5 4", "hscroll 14 5 5", "hscroll 14 4 5", "hscroll 14 8 0"},
         [&] { return Desk().Send(slider, TBM_GETPOS, 0, 0) == 5; }},
        {"tab", [&] { return mInput.Choose(tabs, 1); }, {"notify 15 -552", "notify 15 -551"},
         [&] { return Desk().Send(tabs, TCM_GETCURSEL, 0, 0) == 1; }},
    };
    for (const Case& c : cases) {
        // The log is cleared for each case, so each one compares only its own lines.
        mDialogLog.lines.clear();
        EXPECT_EQ(c.run(), "") << c.act;
        EXPECT_EQ(mDialogLog.lines, c.notified) << c.act;
        EXPECT_TRUE(c.state()) << c.act;
    }
}

TEST_F(ControlTest, UpDownStepsTowardTheUpperBoundReadsItsBuddyAndCanBeVetoed)
{
    OpenDialog();
    const HWND spin = Item(kSpin);
    const HWND edit = Item(kEdit);
    // lower and upper are the range, own is the position set while no buddy is attached, and buddy
    // is the text put in the edit (null writes own). veto says whether the dialog refuses the
    // step, notified is the first log line, and position and text are the results.
    struct Case {
        const char* name;
        int32_t lower;
        int32_t upper;
        int32_t own;
        const char* buddy;
        bool veto;
        std::string notified;
        int32_t position;
        std::string text;
    };
    // Traced cases: the reversed range 10 to 0 steps up toward 0, a delta of -1, so 5 becomes 4.
    // The buddy's "60" wins over own 0 and becomes 61. "  -7 dB" skips the spaces, takes the sign
    // and stops at the first non-digit. "abc" has no digit, so own 9 is used. Eleven nines
    // saturate to the int32 maximum in the notification, and the step is then clamped to 127.
    const std::vector<Case> cases{
        {.name = "reversed range", .lower = 10, .upper = 0, .own = 5, .buddy = nullptr, .veto = false,
         .notified = "notify 17 -722 pos 5 delta -1", .position = 4, .text = "4"},
        {.name = "buddy text first", .lower = 0, .upper = 127, .own = 0, .buddy = "60", .veto = false,
         .notified = "notify 17 -722 pos 60 delta 1", .position = 61, .text = "61"},
        {.name = "leading spaces and a sign", .lower = -50, .upper = 50, .own = 3, .buddy = "  -7 dB", .veto = false,
         .notified = "notify 17 -722 pos -7 delta 1", .position = -6, .text = "-6"},
        {.name = "no digit keeps its own", .lower = 0, .upper = 127, .own = 9, .buddy = "abc", .veto = false,
         .notified = "notify 17 -722 pos 9 delta 1", .position = 10, .text = "10"},
        {.name = "saturating at the bound", .lower = 0, .upper = 127, .own = 0, .buddy = "99999999999", .veto = false,
         .notified = "notify 17 -722 pos 2147483647 delta 1", .position = 127, .text = "127"},
        {.name = "veto", .lower = 0, .upper = 127, .own = 20, .buddy = "20", .veto = true,
         .notified = "notify 17 -722 pos 20 delta 1", .position = 20, .text = "20"},
    };
    for (const Case& c : cases) {
        OnThread([&] {
            SendMessage(spin, UDM_SETRANGE32, WPARAM(intptr_t(c.lower)), c.upper);
            // The buddy is detached while own is set, so the value set is the control's own. It is
            // attached again before the buddy text is written.
            SendMessage(spin, UDM_SETBUDDY, 0, 0);
            SendMessage(spin, UDM_SETPOS32, 0, c.own);
            SendMessage(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
            SetWindowText(edit, c.buddy != nullptr ? c.buddy : std::to_string(c.own).c_str());
        });
        mDialogLog.vetoSpin = c.veto;
        mDialogLog.lines.clear();
        EXPECT_EQ(mInput.Arrow(spin, true), "") << c.name;
        ASSERT_FALSE(mDialogLog.lines.empty()) << c.name;
        EXPECT_EQ(mDialogLog.lines.front(), c.notified) << c.name;
        // A step that goes ahead logs a second line, while a vetoed step logs only the
        // notification.
        EXPECT_EQ(mDialogLog.lines.size(), c.veto ? 1u : 2u) << c.name;
        int32_t position = 0;
        OnThread([&] {
            // The buddy is detached again for the read, since with a buddy attached the position
            // comes from the buddy's text, as the second case shows.
            SendMessage(spin, UDM_SETBUDDY, 0, 0);
            position = int32_t(SendMessage(spin, UDM_GETPOS32, 0, 0));
            SendMessage(spin, UDM_SETBUDDY, reinterpret_cast<WPARAM>(edit), 0);
        });
        EXPECT_EQ(position, c.position) << c.name;
        if (c.buddy != nullptr) {
            // A veto leaves the buddy's text as it was.
            EXPECT_EQ(Text(edit), c.veto ? std::string(c.buddy) : c.text) << c.name;
        } else {
            EXPECT_EQ(Text(edit), c.text) << c.name;
        }
    }
}

TEST_F(ControlTest, TheKillFocusOfTheEditComesBeforeTheClickThatTookTheFocus)
{
    OpenDialog();
    const HWND edit = Item(kEdit);
    OnThread([&] { SetFocus(edit); });
    mDialogLog.lines.clear();
    EXPECT_EQ(mInput.Click(Item(kButton)), "");
    // The edit's notification (control 16) comes before the button's (control 20), because the
    // focus leaves the edit before the click is delivered.
    EXPECT_EQ(mDialogLog.lines, (std::vector<std::string>{"command 16 512", "command 20 0"}));
    EXPECT_EQ(Desk().Focus(), Item(kButton));
}

TEST_F(ControlTest, ClicksOnHiddenDisabledOrCoveredButtonsFailSayingWhy)
{
    OpenDialog();
    EXPECT_EQ(mInput.Click(Item(kHidden)), "the window is hidden");
    EXPECT_EQ(mInput.Click(Item(kDisabled)), "the window is disabled");
    HWND cover = nullptr;
    OnThread([&] {
        cover = CreateWindowEx(0, "EDIT", "", WS_CHILD | WS_VISIBLE, 0, 0, 400, 400, mDialog, nullptr, nullptr, nullptr);
        // The 400 by 400 edit is put at the top of the z-order, over the dialog's controls, so the
        // button lies under it.
        SetWindowPos(cover, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    });
    EXPECT_EQ(mInput.Click(Item(kButton)), "the window is covered");
    // Failed clicks notify nothing.
    EXPECT_TRUE(mDialogLog.lines.empty());
}

TEST_F(ControlTest, TypingAndPastingKeepTheLimitInWholeCharacters)
{
    OpenDialog();
    const HWND edit = Item(kEdit);
    OnThread([&] {
        // The limit counts bytes. The typed two-byte character brings the text to 4 of the 5
        // bytes, and each of the three typed characters notifies once.
        SendMessage(edit, EM_LIMITTEXT, 5, 0);
        SetFocus(edit);
    });
    mDialogLog.lines.clear();
    EXPECT_EQ(mInput.Type("ab\xC3\xA9"), "");
    EXPECT_EQ(Text(edit), "ab\xC3\xA9");
    EXPECT_EQ(mDialogLog.lines, (std::vector<std::string>{"command 16 768", "command 16 768", "command 16 768"}));
    mDialogLog.lines.clear();
    // One byte left: the two-byte character does not fit, nor is it cut.
    EXPECT_EQ(mInput.Paste("\xC3\xBC" "x"), "");
    // Nothing is added, not even the x that follows, and nothing notifies.
    EXPECT_EQ(Text(edit), "ab\xC3\xA9");
    EXPECT_EQ(mInput.Paste("x\xC3\xBC"), "");
    // Here the x fits first and fills the fifth byte. The character after it is dropped whole, and
    // the paste gives one notification.
    EXPECT_EQ(Text(edit), "ab\xC3\xA9x");
    EXPECT_EQ(mDialogLog.lines, (std::vector<std::string>{"command 16 768"}));
}

TEST_F(ControlTest, TabMovesAlongTheTabStopsOfPageAndSheetAsOneOrderAndEnterAndEscCommand)
{
    DialogTemplate sheet;
    sheet.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
    sheet.cx = 200;
    sheet.cy = 120;
    sheet.items = {
        {"BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0, 10, 100, 40, 14},
        {"BUTTON", "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE, 0, 60, 100, 40, 14},
    };
    OpenDialog(sheet);
    static DialogTemplate page;
    page.style = WS_CHILD | WS_VISIBLE | DS_CONTROL;
    page.cx = 180;
    page.cy = 80;
    // Item 103 lacks WS_VISIBLE, so Tab skips it and the order wraps from Cancel back to 101.
    page.items = {
        {"EDIT", "", 101, WS_TABSTOP | WS_VISIBLE | WS_BORDER, 0, 10, 10, 50, 14},
        {"BUTTON", "Box", 102, BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE, 0, 10, 30, 50, 14},
        {"EDIT", "", 103, WS_TABSTOP | WS_BORDER, 0, 10, 50, 50, 14},
    };
    HWND pageWindow = nullptr;
    OnThread([&] {
        // The page logs through the same mDialogLog as the sheet.
        pageWindow = CreateDialogIndirectParam(nullptr, &page, mDialog, LoggingDialogProc, reinterpret_cast<LPARAM>(&mDialogLog));
        SetWindowPos(pageWindow, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
        SetFocus(GetDlgItem(pageWindow, 101));
    });
    const auto focusId = [&] { return Desk().Find(Desk().Focus())->controlId; };
    std::vector<intptr_t> forward;
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(mInput.Tab(), "");
        forward.push_back(focusId());
    }
    // Starting from 101, the order runs over the page's visible tab stops and then the sheet's
    // buttons, and wraps back to the page.
    EXPECT_EQ(forward, (std::vector<intptr_t>{102, IDOK, IDCANCEL, 101}));
    std::vector<intptr_t> backward;
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(mInput.Tab(true), "");
        backward.push_back(focusId());
    }
    EXPECT_EQ(backward, (std::vector<intptr_t>{IDCANCEL, IDOK}));
    // WM_NEXTDLGCTL to the page walks the same order as Tab does.
    OnThread([&] { SendMessage(pageWindow, WM_NEXTDLGCTL, 0, 0); });
    EXPECT_EQ(focusId(), IDCANCEL);
    // After the forward step from OK to Cancel, wParam 1 steps backward to OK.
    OnThread([&] { SendMessage(pageWindow, WM_NEXTDLGCTL, 1, 0); });
    EXPECT_EQ(focusId(), IDOK);
    mDialogLog.lines.clear();
    EXPECT_EQ(mInput.Enter(), "");
    EXPECT_EQ(mInput.Escape(), "");
    // Enter commands the default button, IDOK, and Escape commands IDCANCEL.
    EXPECT_EQ(mDialogLog.lines, (std::vector<std::string>{"command 1 0", "command 2 0 none"}));
}

namespace {
// The characters an edit receives, seen through a subclass.
std::vector<WPARAM>* gCharacters = nullptr;
// Holds the edit's previous procedure, so the subclass can hand every message on unchanged.
WNDPROC gEditProc = nullptr;
LRESULT CharacterLoggingEdit(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Only WM_CHAR is recorded, and only while gCharacters points to a vector.
    if (message == WM_CHAR && gCharacters != nullptr) {
        gCharacters->push_back(wParam);
    }
    return CallWindowProc(gEditProc, hwnd, message, wParam, lParam);
}
} // namespace

TEST_F(ControlTest, KeysMakeTheirCharactersAndTheDialogManagerSpendsThoseOfTheKeysItActsOn)
{
    OpenDialog();
    const HWND edit = Item(kEdit);
    std::vector<WPARAM> characters;
    gCharacters = &characters;
    OnThread([&] {
        // SetWindowLongPtr answers the previous procedure, which is kept for CharacterLoggingEdit
        // to forward to.
        gEditProc = reinterpret_cast<WNDPROC>(SetWindowLongPtr(edit, GWLP_WNDPROC, reinterpret_cast<intptr_t>(&CharacterLoggingEdit)));
        SetFocus(edit);
    });
    // The literal is split so that "\x1b" does not take the following b and c as more hex digits.
    // Tab, Enter and Esc are spent by the dialog manager and produce no WM_CHAR, while Backspace
    // produces VK_BACK, which removes the c.
    EXPECT_EQ(mInput.Type("a\t\r\x1b" "bc"), "");
    EXPECT_EQ(mInput.Key(VK_BACK), "");
    EXPECT_EQ(characters, (std::vector<WPARAM>{'a', 'b', 'c', WPARAM(VK_BACK)}));
    EXPECT_EQ(Text(edit), "ab");
    EXPECT_EQ(mInput.Tab(), "");
    EXPECT_NE(Desk().Focus(), edit);
    EXPECT_EQ(characters.size(), 4u) << "Tab moved on without a character";
    EXPECT_EQ(Text(edit), "ab");
    // Reset so that the subclass records nothing after this test.
    gCharacters = nullptr;
}

// The close box is where the window's hit test answers it.
TEST_F(ControlTest, TheCloseBoxOfATitleBarWithASystemMenuClosesItsWindow)
{
    OpenDialog();
    const RECT outer = Desk().ScreenRect(*Desk().Find(mDialog));
    // A point 12 pixels in from the right and top of a window with a system menu is its close box,
    // while 40 pixels from the left is the caption.
    const LRESULT atRightEnd = Desk().Send(mDialog, WM_NCHITTEST, 0, MAKELPARAM(WORD(outer.right - 12), WORD(outer.top + 12)));
    EXPECT_EQ(atRightEnd, HTCLOSE);
    EXPECT_EQ(Desk().Send(mDialog, WM_NCHITTEST, 0, MAKELPARAM(WORD(outer.left + 40), WORD(outer.top + 12))), HTCAPTION);
    mDialogLog.lines.clear();
    EXPECT_EQ(mInput.Close(mDialog), "");
    EXPECT_EQ(mDialogLog.lines, (std::vector<std::string>{"command 2 0"})) << "WM_CLOSE as Cancel";

    // Without WS_SYSMENU the same point answers as caption, and Close then has no box to click.
    OnThread([&] { SetWindowLongPtr(mDialog, GWL_STYLE, GetWindowLongPtr(mDialog, GWL_STYLE) & ~intptr_t(WS_SYSMENU)); });
    EXPECT_EQ(Desk().Send(mDialog, WM_NCHITTEST, 0, MAKELPARAM(WORD(outer.right - 12), WORD(outer.top + 12))), HTCAPTION);
    EXPECT_EQ(mInput.Close(mDialog), "the window has no close box");
}

TEST_F(ControlTest, KickIdleComesOncePerBurstAndAModalRunAnswersEndDialog)
{
    static const DialogTemplate box = OkBox();
    HWND owner = nullptr;
    HWND modal = nullptr;
    intptr_t result = 0;
    bool ownerDisabled = false;
    DialogLog log;
    log.logIdle = true;
    Start("Modal.exe", [&] {
        owner = MakeWindow(nullptr, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
        // The dialog procedure is a lambda with no captures, so it can become a function pointer,
        // and the log reaches it through this static instead.
        static DialogLog* shared = nullptr;
        shared = &log;
        result = DialogBoxIndirectParam(nullptr, &box, owner,
                                        [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> intptr_t {
                                            if (message == WM_INITDIALOG) {
                                                // Only WM_INITDIALOG carries the log pointer in
                                                // lParam; later messages keep their own lParam.
                                                return LoggingDialogProc(hwnd, message, wParam,
                                                                         reinterpret_cast<LPARAM>(shared));
                                            }
                                            if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
                                                // The 77 given to EndDialog is what
                                                // DialogBoxIndirectParam returns, and it is logged
                                                // after the run.
                                                EndDialog(hwnd, 77);
                                                return TRUE;
                                            }
                                            return LoggingDialogProc(hwnd, message, wParam, lParam);
                                        },
                                        0);
        Log("returned " + std::to_string(result));
        return FALSE;
    });
    Desk().Settle();
    for (HWND top : Desk().TopLevelWindows()) {
        // The modal dialog is found as the top-level window other than the owner.
        if (top != owner) {
            modal = top;
        }
    }
    ASSERT_NE(modal, nullptr);
    ownerDisabled = !Desk().Find(owner)->Enabled();
    // The owner stays disabled while the modal loop runs.
    EXPECT_TRUE(ownerDisabled);
    EXPECT_EQ(log.lines, (std::vector<std::string>{"idle"}));
    Desk().RunFor(100);
    // 100 ms with no messages adds no idle notice, and the three posted messages, handled in one
    // burst, add exactly one.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"idle"}));
    for (int i = 0; i < 3; ++i) {
        Desk().Post(modal, WM_USER + 7, 0, 0);
    }
    Desk().Settle();
    EXPECT_EQ(log.lines, (std::vector<std::string>{"idle", "idle"}));
    UserInput input(Desk());
    EXPECT_EQ(input.Click(ChildById(Desk(), modal, IDOK)), "");
    EXPECT_EQ(mLog, (std::vector<std::string>{"returned 77"}));
}

// The owner's focus comes back when a modal dialog ends: to the control
// that had it, or to the first tab stop once that one cannot take it.
namespace {
struct ModalFocusRow {
    const char* name;
    bool hideFocused;
    int32_t focusAfter;
};

class ModalFocusTest : public DialogFixture, public ::testing::WithParamInterface<ModalFocusRow> {};
} // namespace

TEST_P(ModalFocusTest, AModalDialogEndedGivesTheFocusBackToTheOwnersControl)
{
    static const DialogTemplate box = OkBox();
    OpenDialog();
    const HWND edit = Item(kEdit);
    OnThread([&] { SetFocus(edit); });
    // A captureless procedure cannot see the row, so the handle to hide goes through this static,
    // set anew for each row.
    static HWND hide = nullptr;
    hide = GetParam().hideFocused ? edit : nullptr;
    std::function<void()> modal = [this] {
        DialogBoxIndirectParam(nullptr, &box, mDialog,
                               [](HWND hwnd, UINT message, WPARAM wParam, LPARAM) -> intptr_t {
                                   if (message == WM_INITDIALOG && hide != nullptr) {
                                       ShowWindow(hide, SW_HIDE);
                                   }
                                   if (message == WM_COMMAND && LOWORD(wParam) == IDOK) {
                                       EndDialog(hwnd, IDOK);
                                       return TRUE;
                                   }
                                   return FALSE;
                               },
                               0);
    };
    // The posted kRun message carries the address of modal, which opens the box with mDialog as
    // its owner.
    Desk().Post(mDialog, kRun, 0, reinterpret_cast<LPARAM>(&modal));
    Desk().Settle();
    HWND shown = nullptr;
    for (HWND top : Desk().TopLevelWindows()) {
        if (Desk().Find(top)->owner == mDialog) {
            shown = top;
        }
    }
    ASSERT_NE(shown, nullptr);
    // While the modal box is up, the owner's edit has lost the focus.
    EXPECT_NE(Desk().Focus(), edit);
    ASSERT_EQ(mInput.Click(ChildById(Desk(), shown, IDOK)), "");
    EXPECT_EQ(Desk().Find(shown), nullptr);
    // Ending the box destroys it and enables its owner again.
    EXPECT_TRUE(Desk().Find(mDialog)->Enabled());
    EXPECT_EQ(Desk().Focus(), Item(GetParam().focusAfter));
}

INSTANTIATE_TEST_SUITE_P(Owners, ModalFocusTest,
                         ::testing::Values(ModalFocusRow{"TheFocusedEditStillShown", false, kEdit},
                                           ModalFocusRow{"TheFocusedEditHiddenMeanwhile", true, kCheck}),
                         [](const ::testing::TestParamInfo<ModalFocusRow>& info) { return std::string(info.param.name); });

TEST_F(ControlTest, AHeldMessageBoxKeepsDispatchingWhileTimersFire)
{
    Desk().Records().boxAnswers.push_back(MessageBoxAnswer{IDNO, 1000});
    Start("Box.exe", [&] {
        HWND window = MakeWindow([&](HWND hwnd, UINT message, WPARAM, LPARAM) -> std::optional<LRESULT> {
            if (message == WM_TIMER) {
                Log("tick " + std::to_string(GetTickCount()));
            } else if (message == WM_USER) {
                const int32_t answer = MessageBox(hwnd, "Really?", "Question", MB_YESNO | MB_ICONQUESTION);
                Log("answer " + std::to_string(answer) + " at " + std::to_string(GetTickCount()));
                Log("default " + std::to_string(MessageBox(hwnd, "Sure?", nullptr, MB_OKCANCEL | MB_DEFBUTTON2)));
            }
            return std::nullopt;
        }, WS_OVERLAPPEDWINDOW | WS_VISIBLE);
        SetTimer(window, 1, 500, nullptr);
        win32::Sleep(10);
        PostMessage(window, WM_USER, 0, 0);
        return Loop();
    });
    Desk().RunFor(1200);
    // The 500 ms timer keeps ticking while the box is held. The box opens 10 ms in, after the
    // Sleep, and is answered 1000 ms later, at 1010, with the queued IDNO, logged as 7. The second
    // box has no queued answer, so it takes its default, the second button, which is Cancel.
    EXPECT_EQ(mLog, (std::vector<std::string>{"tick 500", "tick 1000", "answer 7 at 1010", "default 2"}));
    ASSERT_EQ(Desk().Records().boxes.size(), 2u);
    EXPECT_EQ(Desk().Records().boxes[0].text, "Really?");
    EXPECT_EQ(Desk().Records().boxes[0].caption, "Question");
    EXPECT_EQ(Desk().Records().boxes[1].answer, IDCANCEL);
}

TEST(TemplateCheck, FindsRepeatedIdsControlsOutsideAndOverlapsNotHeldByAGroupBox)
{
    DialogTemplate good;
    good.cx = 100;
    good.cy = 100;
    // Statics with id -1 may repeat, and a control inside the group box may overlap it. The
    // invisible edit 7 lies over b without a report.
    good.items = {
        {"BUTTON", "Group", 5, BS_GROUPBOX | WS_VISIBLE, 0, 0, 0, 100, 60},
        {"BUTTON", "Inside", 6, BS_AUTOCHECKBOX | WS_VISIBLE, 0, 10, 10, 50, 12},
        {"STATIC", "a", -1, WS_VISIBLE, 0, 0, 70, 20, 10},
        {"STATIC", "b", -1, WS_VISIBLE, 0, 30, 70, 20, 10},
        {"EDIT", "hidden over b", 7, 0, 0, 30, 70, 20, 10},
    };
    EXPECT_TRUE(CheckDialogTemplate(good).empty());

    DialogTemplate bad = good;
    bad.items.push_back({"EDIT", "twin", 6, WS_VISIBLE, 0, 60, 85, 20, 10});
    bad.items.push_back({"EDIT", "out", 8, WS_VISIBLE, 0, 90, 95, 20, 10});
    bad.items.push_back({"EDIT", "over", 9, WS_VISIBLE, 0, 35, 72, 10, 5});
    const std::vector<std::string> problems = CheckDialogTemplate(bad);
    // "twin" repeats id 6, and "out" spans 90 to 110 across a 100-wide dialog. "over", at 35,72
    // and sized 10 by 5, lies inside b, which is at 30,70 and sized 20 by 10.
    EXPECT_EQ(problems, (std::vector<std::string>{"control 6 \"twin\": id used twice",
                                                  "control 8 \"out\": outside the dialog",
                                                  "controls -1 \"b\" and 9 \"over\" overlap"}));
}

TEST(TemplateCheck, EveryTemplateOfTheBuildPasses)
{
    for (const ResourceModule* module : AllResourceModules()) {
        for (const auto& [id, dialog] : module->dialogs) {
            // Each numbered and named dialog of every resource module must give no problems, and a
            // failure message names the module and the dialog.
            EXPECT_EQ(CheckDialogTemplate(dialog), std::vector<std::string>{}) << module->name << " dialog " << id;
        }
        for (const auto& [name, dialog] : module->namedDialogs) {
            EXPECT_EQ(CheckDialogTemplate(dialog), std::vector<std::string>{}) << module->name << " dialog " << name;
        }
    }
}
