// Window objects: the handle map, handlers before the class's own, commands
// nobody handled, reflection, PreTranslateMessage up the ancestors.
#include "platform/ui/Dialogs.h"
#include "platform/ui/MessageBox.h"
#include "tests/platform/mfc/MfcFixture.h"

using namespace mfc;
using mfctest::MfcFixture;

namespace {

class WndTest : public MfcFixture {
protected:
    void SetUp() override
    {
        // The class library reads this string as the application's title, so every test here sees
        // "TarroCpl" both as m_pszAppName and as the default caption of its boxes.
        mResources.strings[AFX_IDS_APP_TITLE] = "TarroCpl";
        DialogTemplate dialog;
        dialog.style = WS_POPUP | WS_CAPTION | WS_VISIBLE;
        dialog.cx = 160;
        dialog.cy = 100;
        // Control ids 10 to 14 are the ones LoggingDialog and OwnEdit refer to, and dialog 200 is
        // the template LoggingDialog passes to CDialog.
        dialog.items = {
            {"EDIT", "", 10, WS_VISIBLE | WS_TABSTOP | WS_BORDER, 0, 10, 10, 60, 14},
            {"BUTTON", "Push", 11, BS_PUSHBUTTON | WS_VISIBLE | WS_TABSTOP, 0, 10, 30, 60, 14},
            {"BUTTON", "Check", 12, BS_AUTOCHECKBOX | WS_VISIBLE | WS_TABSTOP, 0, 10, 50, 60, 14},
            {"COMBOBOX", "", 13, CBS_DROPDOWNLIST | WS_VISIBLE | WS_TABSTOP, 0, 80, 10, 60, 14},
            {"msctls_trackbar32", "", 14, WS_VISIBLE | WS_TABSTOP, 0, 80, 30, 60, 14},
            {"BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | WS_VISIBLE | WS_TABSTOP, 0, 80, 80, 30, 14},
            {"BUTTON", "Cancel", IDCANCEL, BS_PUSHBUTTON | WS_VISIBLE | WS_TABSTOP, 0, 120, 80, 30, 14},
        };
        mResources.dialogs[200] = dialog;
    }
};

// An edit that consumes its own kill-focus and keys its parent's Tab.
class OwnEdit : public CEdit {
public:
    explicit OwnEdit(std::vector<std::string>& log) : mLog(log)
    {
        // The reflected notification stops here, so the dialog's own EN_KILLFOCUS handler for
        // control 10 never logs, yet the dialog's OnCommand still reports command 10 as handled.
        OnReflect(EN_KILLFOCUS, [this](WPARAM, LPARAM) {
            mLog.push_back("edit: own kill-focus");
            return 0;
        });
        OnMessage(WM_CHAR, [this](WPARAM wParam, LPARAM) {
            mLog.push_back("edit: char " + std::string(1, char(wParam)));
            // Default lets the edit's own handling insert the character, which is how the focused
            // edit's text becomes "a" in the pre-translate test.
            return Default();
        });
    }
    void PreSubclassWindow() override { mLog.push_back("edit: subclassed"); }
    BOOL PreTranslateMessage(MSG* msg) override
    {
        // Returning TRUE ends the walk up the ancestors, so a Q never reaches
        // LoggingDialog::PreTranslateMessage, while FALSE lets the key go on to the dialog.
        if (msg->message == WM_KEYDOWN && msg->wParam == 'Q') {
            mLog.push_back("edit: pre-translate Q");
            return TRUE;
        }
        return FALSE;
    }
    std::vector<std::string>& mLog;
};

class LoggingDialog : public CDialog {
public:
    explicit LoggingDialog(std::vector<std::string>& log) : CDialog(200), mLog(log), mEdit(log)
    {
        OnControl(EN_KILLFOCUS, 10, [this] { mLog.push_back("dialog: kill-focus of the edit"); });
        OnControl(BN_CLICKED, 11, [this] { mLog.push_back("dialog: push"); });
    }
    BOOL OnInitDialog() override
    {
        // The template's controls exist by the time OnInitDialog runs, so item 10 can be attached
        // to mEdit here before the base class finishes initializing.
        mEdit.SubclassDlgItem(10, this);
        return CDialog::OnInitDialog();
    }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override
    {
        // The base call decides the answer, and logging after it records whether any handler took
        // the command; for example, the check box (12) has no handler and logs "not handled".
        const BOOL handled = CDialog::OnCommand(wParam, lParam);
        mLog.push_back("dialog: command " + std::to_string(LOWORD(wParam)) + (handled ? " handled" : " not handled"));
        return handled;
    }
    BOOL PreTranslateMessage(MSG* msg) override
    {
        if (msg->message == WM_KEYDOWN && (msg->wParam == 'Q' || msg->wParam == 'Z')) {
            mLog.push_back(std::string("dialog: pre-translate ") + char(msg->wParam));
        }
        // Q and Z are only logged here, and the return value always comes from the base class.
        return CDialog::PreTranslateMessage(msg);
    }
    std::vector<std::string>& mLog;
    OwnEdit mEdit;
};

} // namespace

TEST_F(WndTest, TheApplicationTitleIsString57344AndTheCaptionOfItsBoxes)
{
    Start([&] {
        // The callable runs as InitInstance, and returning FALSE ends the program after its init.
        Log(AfxGetApp()->m_pszAppName.Str());
        AfxMessageBox("Could not open the link.", ui::MB_ICONERROR);
        return FALSE;
    });
    Desk().Settle();
    EXPECT_EQ(mLog, (std::vector<std::string>{"TarroCpl"}));
    ASSERT_EQ(Desk().Records().boxes.size(), 1u);
    // The box was given no caption, so it takes the application title.
    EXPECT_EQ(Desk().Records().boxes[0].caption, "TarroCpl");
}

TEST_F(WndTest, AReflectedKillFocusIsConsumedByTheChildAndUnhandledCommandsAnswerFalse)
{
    HWND edit = nullptr;
    HWND push = nullptr;
    HWND check = nullptr;
    Start([&] {
        LoggingDialog dialog(mLog);
        // Handlers registered on the object before DoModal run inside the modal loop when the test
        // sends these messages from outside it.
        dialog.OnMessage(WM_USER, [&](WPARAM, LPARAM) {
            edit = dialog.mEdit.m_hWnd;
            push = ui::GetDlgItem(dialog.m_hWnd, 11);
            check = ui::GetDlgItem(dialog.m_hWnd, 12);
            ui::SetFocus(edit);
            return 0;
        });
        dialog.OnMessage(WM_USER + 1, [&](WPARAM, LPARAM) {
            dialog.EndDialog(IDOK);
            return 0;
        });
        Log("modal " + std::to_string(dialog.DoModal()));
        return FALSE;
    });
    Desk().Settle();
    ASSERT_FALSE(Desk().TopLevelWindows().empty());
    const HWND dialogWindow = Desk().TopLevelWindows().front();
    Desk().Send(dialogWindow, WM_USER, 0, 0);
    // The setup lines are cleared so only the clicks are compared. Clicking push first moves the
    // focus off the edit, whose reflected kill-focus is consumed, and then the click reaches the
    // OnControl handler for 11; the check box click finds no handler.
    mLog.clear();
    EXPECT_EQ(mInput.Click(push), "");
    EXPECT_EQ(mInput.Click(check), "");
    EXPECT_EQ(mLog, (std::vector<std::string>{"edit: own kill-focus", "dialog: command 10 handled", "dialog: push",
                                              "dialog: command 11 handled", "dialog: command 12 not handled"}));
    mLog.clear();
    Desk().Send(dialogWindow, WM_USER + 1, 0, 0);
    Desk().Settle();
    // EndDialog(IDOK) makes DoModal return IDOK, which is logged as 1.
    EXPECT_EQ(mLog, (std::vector<std::string>{"modal 1"}));
    static_cast<void>(edit);
}

TEST_F(WndTest, PreTranslateMessageRunsFromTheTargetUpItsAncestors)
{
    HWND dialogWindow = nullptr;
    Start([&] {
        LoggingDialog dialog(mLog);
        dialog.OnMessage(WM_USER, [&](WPARAM, LPARAM) {
            dialogWindow = dialog.m_hWnd;
            ui::SetFocus(dialog.mEdit.m_hWnd);
            return 0;
        });
        dialog.DoModal();
        return FALSE;
    });
    Desk().Settle();
    Desk().Send(Desk().TopLevelWindows().front(), WM_USER, 0, 0);
    mLog.clear();
    EXPECT_EQ(mInput.Key('Q'), "");
    EXPECT_EQ(mInput.Key('Z'), "");
    // Typing "a" passes through the edit's WM_CHAR handler and then changes the edit, which the
    // dialog receives as command 10 with no handler.
    EXPECT_EQ(mInput.Type("a"), "");
    // Q stops at the edit; Z passes it and reaches the dialog.
    EXPECT_EQ(mLog, (std::vector<std::string>{"edit: pre-translate Q", "dialog: pre-translate Z", "edit: char a",
                                              "dialog: command 10 not handled"}));
    EXPECT_EQ(Desk().Find(Desk().Focus())->text, "a");
}

TEST_F(WndTest, TheHandleMapKeepsPermanentObjectsAndTemporaryOnesForOtherWindows)
{
    Start([&] {
        CWnd window;
        window.CreateEx(0, nullptr, "Main", WS_OVERLAPPEDWINDOW, RECT{0, 0, 100, 100}, nullptr, 0);
        // The window was made by this CWnd object, so the permanent map answers the object itself.
        Log(CWnd::FromHandlePermanent(window.m_hWnd) == &window ? "permanent" : "?");
        HWND plain = ui::CreateWindowEx(0, "STATIC", "x", WS_CHILD, 0, 0, 10, 10, window.m_hWnd, nullptr, nullptr, nullptr);
        // A window created without a CWnd has no permanent object, but FromHandle still answers
        // with a temporary object that wraps the same handle.
        CWnd* temporary = CWnd::FromHandle(plain);
        Log(CWnd::FromHandlePermanent(plain) == nullptr && temporary != nullptr && temporary->m_hWnd == plain ? "temporary" : "?");
        const HWND handle = window.m_hWnd;
        // Destroying the window removes its handle from the permanent map and clears m_hWnd on the
        // object.
        window.DestroyWindow();
        Log(CWnd::FromHandlePermanent(handle) == nullptr && window.m_hWnd == nullptr ? "detached" : "?");
        return FALSE;
    });
    Desk().Settle();
    EXPECT_EQ(mLog, (std::vector<std::string>{"permanent", "temporary", "detached"}));
}

namespace {
class Creatable : public CWnd {};
// The macro registers Creatable under its name, which FromName then finds and CreateObject builds.
VEXA_IMPLEMENT_DYNCREATE(Creatable)
} // namespace

TEST(Runtime, AClassIsMadeByItsName)
{
    const CRuntimeClass* runtime = CRuntimeClass::FromName("Creatable");
    ASSERT_NE(runtime, nullptr);
    // The caller owns the new object, so the unique_ptr deletes it.
    std::unique_ptr<CObject> made(runtime->CreateObject());
    EXPECT_NE(dynamic_cast<Creatable*>(made.get()), nullptr);
    EXPECT_EQ(CRuntimeClass::FromName("Nothing"), nullptr);
}

TEST(CStringTest, FormatsComparesAndCuts)
{
    CString text;
    // The format is printf style: "%1.1f" of -4.5 gives "-4.5", and with " dB" added the length is
    // 7. Find and Mid count from zero, so "dB" starts at index 5.
    text.Format("%1.1f dB", -4.5);
    EXPECT_EQ(text, "-4.5 dB");
    EXPECT_EQ(text.GetLength(), 7);
    EXPECT_EQ(CString("\\\\?\\UNIT#1").CompareNoCase("\\\\?\\unit#1"), 0);
    EXPECT_EQ(text.Left(4), "-4.5");
    EXPECT_EQ(text.Mid(5), "dB");
    EXPECT_EQ(text.Right(2), "dB");
    EXPECT_EQ(text.Find("dB"), 5);
    // Trim removes the spaces from both ends.
    EXPECT_EQ(CString("  x ").Trim(), "x");
}
