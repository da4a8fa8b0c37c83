// Dialog data exchange, update handlers and property sheets.
#include "platform/ui/Dialogs.h"
#include "tests/platform/mfc/MfcFixture.h"

using namespace mfc;
using mfctest::MfcFixture;

namespace {

// String 5 is the sheet caption, and 301 to 303 are the three page templates.
constexpr UINT kSheetCaption = 5;
constexpr UINT kPageA = 301;
constexpr UINT kPageB = 302;
constexpr UINT kPageC = 303;

class DialogTest : public MfcFixture {
protected:
    // Dialog 200 gets six controls with ids 10 and 12 to 16. Each page gets a single edit control
    // with id 40.
    void SetUp() override
    {
        mResources.strings[AFX_IDS_APP_TITLE] = "TarroCpl";
        mResources.strings[kSheetCaption] = "Vexa Control Panel";
        DialogTemplate data;
        data.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
        data.cx = 160;
        data.cy = 100;
        data.items = {
            {"EDIT", "", 10, WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0, 10, 10, 60, 14},
            {"BUTTON", "Check", 12, BS_AUTOCHECKBOX | WS_VISIBLE | WS_TABSTOP, 0, 10, 50, 60, 14},
            {"COMBOBOX", "", 13, CBS_DROPDOWNLIST | WS_VISIBLE | WS_TABSTOP, 0, 80, 10, 60, 14},
            {"msctls_trackbar32", "", 14, WS_VISIBLE | WS_TABSTOP, 0, 80, 30, 60, 14},
            {"BUTTON", "Updated", 15, BS_PUSHBUTTON | WS_VISIBLE | WS_TABSTOP, 0, 10, 70, 60, 14},
            {"BUTTON", "Left alone", 16, BS_PUSHBUTTON | WS_VISIBLE | WS_TABSTOP, 0, 80, 70, 60, 14},
        };
        mResources.dialogs[200] = data;
        for (const auto& [id, caption] : {std::pair{kPageA, "Settings"}, {kPageB, "MIDI"}, {kPageC, "Quick Start"}}) {
            DialogTemplate page;
            page.style = WS_CHILD | WS_CAPTION;
            page.cx = 331;
            page.cy = 217;
            page.caption = caption;
            page.items = {{"EDIT", "", 40, WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0, 10, 10, 60, 14}};
            mResources.dialogs[id] = page;
        }
    }
};

// Uses template 200. The update handler disables control 15, and DoDataExchange maps the four
// members to controls 10, 12, 13 and 14 in both directions.
class DataDialog : public CDialog {
public:
    DataDialog() : CDialog(200)
    {
        OnUpdateCommand(15, [](CCmdUI* update) { update->Enable(FALSE); });
    }
    void DoDataExchange(CDataExchange* dx) override
    {
        DDX_Text(dx, 10, mName);
        // Follows DDX_Text for the same control. When filling the controls, it gives the edit a
        // limit of 8, which the test reads back with EM_GETLIMITTEXT.
        DDV_MaxChars(dx, mName, 8);
        DDX_Check(dx, 12, mChecked);
        DDX_CBIndex(dx, 13, mSource);
        DDX_Slider(dx, 14, mLevel);
    }
    // The items and the trackbar range are added before the base call, whose data exchange selects
    // index 2 and position 7. Without them, those values could not be set.
    BOOL OnInitDialog() override
    {
        for (const char* item : {"a", "b", "c"}) {
            SendDlgItemMessage(m_hWnd, 13, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(item));
        }
        SendDlgItemMessage(m_hWnd, 14, TBM_SETRANGE, FALSE, MAKELPARAM(0, 20));
        return CDialog::OnInitDialog();
    }
    CString mName = "Vexa";
    int mChecked = 1;
    int mSource = 2;
    int mLevel = 7;
};

// Shared by all pages of one sheet. refuseLeave makes every OnKillActive return FALSE.
struct PageLog {
    std::vector<std::string> lines;
    bool refuseLeave = false;
};

// Logs each page callback. mSwitchOnActive is one-shot: it is cleared before asking for page 0, so
// a later activation does not ask again.
class LoggingPage : public CPropertyPage {
public:
    LoggingPage(UINT id, const char* name, PageLog& log) : CPropertyPage(id), mName(name), mLog(log) {}
    BOOL OnInitDialog() override
    {
        mLog.lines.push_back(mName + " created");
        return CPropertyPage::OnInitDialog();
    }
    BOOL OnSetActive() override
    {
        // The suffix records whether the page was already visible when it was activated.
        mLog.lines.push_back(mName + " set active" + ((GetStyle() & WS_VISIBLE) ? " (shown)" : ""));
        if (mSwitchOnActive) {
            mSwitchOnActive = false;
            mSheet->SetActivePage(0);
            mLog.lines.push_back(mName + " asked for page 0");
        }
        return TRUE;
    }
    BOOL OnKillActive() override
    {
        mLog.lines.push_back(mName + " kill active");
        return mLog.refuseLeave ? FALSE : TRUE;
    }
    std::string mName;
    PageLog& mLog;
    bool mSwitchOnActive = false;
};

} // namespace

TEST_F(DialogTest, DataExchangeFillsAndReadsTheControlsAndMaxCharsSetsTheLimit)
{
    HWND dialogWindow = nullptr;
    DataDialog* dialogObject = nullptr;
    Start([&] {
        DataDialog dialog;
        dialogObject = &dialog;
        // WM_USER runs the update handlers. Only 15 has one, so only 15 changes.
        dialog.OnMessage(WM_USER, [&](WPARAM, LPARAM) {
            dialogWindow = dialog.m_hWnd;
            dialog.UpdateDialogControls(&dialog, FALSE);
            return 0;
        });
        // WM_USER + 1 copies the controls back into the members and logs whether the exchange
        // succeeded.
        dialog.OnMessage(WM_USER + 1, [&](WPARAM, LPARAM) {
            Log(dialog.UpdateData(TRUE) ? "saved" : "refused");
            return 0;
        });
        Log("modal " + std::to_string(dialog.DoModal()));
        return FALSE;
    });
    Desk().Settle();
    const HWND top = Desk().TopLevelWindows().front();
    Desk().Send(top, WM_USER, 0, 0);
    const auto item = [&](int id) { return mfctest::ChildOf(Desk(), top, id); };
    EXPECT_EQ(Desk().Find(item(10))->text, "Vexa");
    EXPECT_EQ(Desk().Send(item(10), EM_GETLIMITTEXT, 0, 0), 8);
    EXPECT_EQ(Desk().Send(item(12), BM_GETCHECK, 0, 0), 1);
    EXPECT_EQ(Desk().Send(item(13), CB_GETCURSEL, 0, 0), 2);
    EXPECT_EQ(Desk().Send(item(14), TBM_GETPOS, 0, 0), 7);
    // Only the control with an update handler changed.
    EXPECT_FALSE(Desk().Find(item(15))->Enabled());
    EXPECT_TRUE(Desk().Find(item(16))->Enabled());

    // Each input helper returns an empty string when the action went through.
    EXPECT_EQ(mInput.Click(item(12)), "");
    EXPECT_EQ(mInput.Choose(item(13), 0), "");
    EXPECT_EQ(mInput.Drag(item(14), 3), "");
    // The click focuses the edit, so typing appends to "Vexa", giving "Vexa!". Five characters
    // stay under the limit of 8.
    EXPECT_EQ(mInput.Click(item(10)), "");
    EXPECT_EQ(mInput.Type("!"), "");
    Desk().Send(top, WM_USER + 1, 0, 0);
    EXPECT_EQ(dialogObject->mName, "Vexa!");
    EXPECT_EQ(dialogObject->mChecked, 0);
    EXPECT_EQ(dialogObject->mSource, 0);
    EXPECT_EQ(dialogObject->mLevel, 3);
    // Enter ends the dialog with 1, logged after "saved".
    EXPECT_EQ(mInput.Enter(), "");
    EXPECT_EQ(mLog, (std::vector<std::string>{"saved", "modal 1"}));
    static_cast<void>(dialogWindow);
}

TEST_F(DialogTest, AModalDialogOverAnotherGivesTheFocusBackToTheControlThatHadIt)
{
    DialogTemplate box;
    box.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
    box.cx = 80;
    box.cy = 40;
    box.items = {{"BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | WS_VISIBLE | WS_TABSTOP, 0, 10, 20, 40, 14}};
    mResources.dialogs[201] = box;
    Start([&] {
        DataDialog dialog;
        dialog.OnMessage(WM_USER + 2, [&](WPARAM, LPARAM) {
            // The inner dialog's parent is the outer one, which stays disabled while the inner one
            // is modal. After OK, the outer dialog is enabled again and focus returns to the
            // checkbox.
            CDialog inner(201, &dialog);
            Log("inner " + std::to_string(inner.DoModal()));
            return 0;
        });
        dialog.DoModal();
        return FALSE;
    });
    Desk().Settle();
    const HWND outer = Desk().TopLevelWindows().front();
    const HWND check = mfctest::ChildOf(Desk(), outer, 12);
    ASSERT_EQ(mInput.Click(check), "");
    ASSERT_EQ(Desk().Focus(), check);
    // Posted and then settled, so the inner modal loop starts on the program's side and the test
    // can click its OK afterwards.
    Desk().Post(outer, WM_USER + 2, 0, 0);
    Desk().Settle();
    const HWND inner = Desk().TopLevelWindows().front();
    ASSERT_NE(inner, outer);
    EXPECT_FALSE(Desk().Find(outer)->Enabled());
    ASSERT_EQ(mInput.Click(mfctest::ChildOf(Desk(), inner, IDOK)), "");
    EXPECT_EQ(mLog, std::vector<std::string>{"inner 1"});
    EXPECT_TRUE(Desk().Find(outer)->Enabled());
    EXPECT_EQ(Desk().Focus(), check);
}

TEST_F(DialogTest, ASheetCreatesPageZeroWithItselfAndTheOthersAtTheirFirstActivation)
{
    PageLog log;
    CPropertySheet* sheetObject = nullptr;
    std::vector<LoggingPage*> pages;
    Start([&] {
        LoggingPage a(kPageA, "A", log);
        LoggingPage b(kPageB, "B", log);
        LoggingPage c(kPageC, "C", log);
        pages = {&a, &b, &c};
        CPropertySheet sheet(kSheetCaption);
        sheetObject = &sheet;
        sheet.AddPage(&a);
        sheet.AddPage(&b);
        sheet.AddPage(&c);
        Log("modal " + std::to_string(sheet.DoModal()));
        return FALSE;
    });
    Desk().Settle();
    // Only page 0 exists after DoModal; the other pages are created at their first activation.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"A created", "A set active (shown)"}));
    const HWND top = Desk().TopLevelWindows().front();
    EXPECT_EQ(Desk().Find(top)->text, "Vexa Control Panel");
    const HWND tabs = mfctest::ChildOf(Desk(), top, AFX_IDC_TAB_CONTROL);
    log.lines.clear();
    EXPECT_EQ(mInput.Choose(tabs, 1), "");
    // Leaving A comes before creating B, and A is hidden afterwards.
    EXPECT_EQ(log.lines, (std::vector<std::string>{"A kill active", "B created", "B set active (shown)"}));
    EXPECT_FALSE(Desk().Find(pages[0]->m_hWnd)->Visible());

    // A page that refuses to be left keeps the sheet where it is.
    log.lines.clear();
    log.refuseLeave = true;
    // A refused leave logs only the kill, keeps index 1 and never creates C.
    EXPECT_EQ(mInput.Choose(tabs, 2), "");
    EXPECT_EQ(log.lines, (std::vector<std::string>{"B kill active"}));
    EXPECT_EQ(sheetObject->GetActiveIndex(), 1);
    EXPECT_EQ(pages[2]->m_hWnd, nullptr);
    log.refuseLeave = false;

    // A page switch asked for inside a switch runs after it.
    pages[2]->mSwitchOnActive = true;
    log.lines.clear();
    EXPECT_EQ(mInput.Choose(tabs, 2), "");
    EXPECT_EQ(log.lines, (std::vector<std::string>{"B kill active", "C created", "C set active (shown)",
                                                   "C asked for page 0", "C kill active", "A set active (shown)"}));
    EXPECT_EQ(sheetObject->GetActiveIndex(), 0);
    EXPECT_EQ(Desk().Send(tabs, TCM_GETCURSEL, 0, 0), 0);
}

TEST_F(DialogTest, SheetButtonsSitRightAlignedAndCancelEndsOnlyWhileEnabled)
{
    PageLog log;
    RECT client{};
    RECT page{};
    Start([&] {
        LoggingPage a(kPageA, "A", log);
        CPropertySheet sheet(kSheetCaption);
        sheet.AddPage(&a);
        sheet.OnMessage(WM_USER, [&](WPARAM, LPARAM) {
            sheet.GetClientRect(&client);
            a.GetClientRect(&page);
            return 0;
        });
        sheet.OnMessage(WM_USER + 1, [&](WPARAM, LPARAM) {
            a.CancelToClose();
            return 0;
        });
        Log("modal " + std::to_string(sheet.DoModal()));
        return FALSE;
    });
    Desk().Settle();
    const HWND top = Desk().TopLevelWindows().front();
    RECT buttons[4];
    int index = 0;
    // Rects are collected in the order OK, Cancel, Apply, Help.
    for (int id : {IDOK, IDCANCEL, int(ID_APPLY_NOW), IDHELP}) {
        buttons[index++] = Desk().Find(mfctest::ChildOf(Desk(), top, id))->rect;
    }
    Desk().Send(top, WM_USER, 0, 0);
    EXPECT_EQ(page.right, 496);
    EXPECT_EQ(page.bottom, 352);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(buttons[i].Width(), buttons[0].Width());
    }
    for (int i = 1; i < 4; ++i) {
        // Neighbors are 6 apart, and Help sits 6 from the client's right edge.
        EXPECT_EQ(buttons[i].left - buttons[i - 1].right, 6);
    }
    EXPECT_EQ(client.right - buttons[3].right, 6);
    EXPECT_FALSE(Desk().Find(mfctest::ChildOf(Desk(), top, ID_APPLY_NOW))->Enabled());
    // OK moves onto Help's place; Apply and Help leave the client area.
    const LONG okLeft = buttons[0].left + 3 * buttons[0].Width() + 18;
    EXPECT_EQ(okLeft, buttons[3].left);
    EXPECT_GT(buttons[2].left + 3 * buttons[2].Width() + 18, client.right);
    EXPECT_GT(buttons[3].left + 3 * buttons[3].Width() + 18, client.right);

    // After CancelToClose, a posted Cancel click ends nothing and the log stays empty. Closing the
    // window ends the sheet with 2.
    Desk().Send(top, WM_USER + 1, 0, 0);
    Desk().Post(top, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    Desk().Settle();
    EXPECT_TRUE(mLog.empty());
    EXPECT_EQ(mInput.Close(top), "");
    EXPECT_EQ(mLog, (std::vector<std::string>{"modal 2"}));
}
