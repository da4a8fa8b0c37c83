// The panel's controls: the entry edit, the page refresh, the colour edit.
#include "tests/panel/PanelFixture.h"

#include "panel/CColorEdit.h"
#include "panel/CEnterEdit.h"
#include "panel/PanelMessages.h"
#include "platform/mfc/Dialog.h"
#include "platform/mfc/WinApp.h"
#include "platform/ui/User.h"

#include <functional>

using namespace paneltest;

namespace {

// Control ids of the four edits in dialog template 400, which SetUp builds.
enum : int32_t { kBefore = 10, kEntry = 11, kAfter = 12, kColour = 13 };

// A dialog with an entry edit between two plain ones, and a colour edit.
class EntryDialog : public mfc::CDialog {
public:
    EntryDialog() : CDialog(400)
    {
        // Records each completion message with its wParam as the control id and its lParam as the
        // sending object's pointer.
        OnMessage(panel::CurrentPanelMessages().mEditComplete, [this](ui::WPARAM id, ui::LPARAM object) {
            mCompletes.emplace_back(int(id), reinterpret_cast<void*>(object));
            return ui::LRESULT(0);
        });
    }
    void DoDataExchange(mfc::CDataExchange* dx) override
    {
        // Only the entry and colour edits are attached to panel classes; kBefore and kAfter stay
        // plain edits.
        mfc::DDX_Control(dx, kEntry, mEntry);
        mfc::DDX_Control(dx, kColour, mColour);
    }
    panel::CEnterEdit mEntry;
    panel::CColorEdit mColour;
    std::vector<std::pair<int, void*>> mCompletes;
    // Run on the dialog's thread by a posted request.
    std::function<void()> mRequest;
};

class EntryApp : public mfc::CWinApp {
public:
    ui::BOOL InitInstance() override
    {
        EntryDialog dialog;
        mDialog = &dialog;
        // A WM_USER sent to the dialog runs mRequest on the dialog's own thread; OnDialogThread
        // stores the request first.
        dialog.OnMessage(ui::WM_USER, [&dialog](ui::WPARAM, ui::LPARAM) {
            dialog.mRequest();
            return ui::LRESULT(0);
        });
        dialog.DoModal();
        // The dialog lives on this stack frame, so mDialog must not outlive DoModal.
        mDialog = nullptr;
        return ui::FALSE;
    }
    EntryDialog* mDialog = nullptr;
};

class ControlsTest : public PanelFixture {
protected:
    void SetUp() override
    {
        mResources.name = "EntryTest";
        ui::DialogTemplate dialog;
        dialog.style = ui::WS_POPUP | ui::WS_CAPTION | ui::WS_VISIBLE;
        dialog.cx = 200;
        dialog.cy = 80;
        const ui::DWORD edit = ui::WS_VISIBLE | ui::WS_TABSTOP | ui::WS_BORDER;
        dialog.items = {
            {"EDIT", "", kBefore, edit, 0, 10, 10, 50, 12},
            {"EDIT", "", kEntry, edit, 0, 70, 10, 50, 12},
            {"EDIT", "", kAfter, edit, 0, 130, 10, 50, 12},
            {"EDIT", "", kColour, edit, 0, 10, 40, 50, 12},
        };
        // Id 400 matches the template EntryDialog passes to CDialog.
        mResources.dialogs[400] = dialog;
        const std::string path = std::string(win32::MachineFiles::kSystemFolder) + "\\Entry.exe";
        mFiles.Write(path, ui::Desktop::ProgramFileContents("Entry"));
        mDesktop.RegisterProgram(ui::Program{"Entry", [] { return std::make_unique<EntryApp>(); }, &mResources});
        mId = mDesktop.StartProgram(path, {});
        mDesktop.Settle();
        // After Settle the dialog is running modally, so InitInstance has already set mDialog.
        mDialog = static_cast<EntryApp*>(mDesktop.Process(mId)->GetApp())->mDialog;
        ASSERT_NE(mDialog, nullptr);
    }
    void OnDialogThread(std::function<void()> request)
    {
        mDialog->mRequest = std::move(request);
        mDesktop.Send(mDialog->m_hWnd, ui::WM_USER, 0, 0);
    }
    // The click must return an empty result, or the test fails; it gives the entry the focus.
    void FocusEntry() { ASSERT_EQ(mInput.Click(mDialog->mEntry.m_hWnd), ""); }
    ui::ResourceModule mResources;
    uint32_t mId = 0;
    EntryDialog* mDialog = nullptr;
};

TEST_F(ControlsTest, TheEntryEditTakesDigitsMovesOnTabAndCompletesOnEnterAndFocusLoss)
{
    const ui::HWND entry = mDialog->mEntry.m_hWnd;
    const ui::HWND before = Item(mDialog->m_hWnd, kBefore);
    const ui::HWND after = Item(mDialog->m_hWnd, kAfter);
    void* const object = &mDialog->mEntry;
    // Each row acts, then checks the running totals: the entry's text, all beeps so far, the
    // window with focus, and all completions so far. Typed 'a' is refused with a beep. Enter
    // completes without moving focus. Tab completes and moves on to kAfter.
    const struct {
        const char* act;
        std::function<void()> run;
        std::string text;
        size_t beeps;
        ui::HWND focus;
        size_t completes;
    } rows[] = {
        {"'5' typed", [&] { mInput.Type("5"); }, "5", 0, entry, 0},
        {"'a' typed", [&] { mInput.Type("a"); }, "5", 1, entry, 0},
        {"Enter", [&] { mInput.Enter(); }, "5", 1, entry, 1},
        {"Tab", [&] { mInput.Tab(); }, "5", 1, after, 2},
        {"Shift+Tab back from the next", [&] {
             // The next edit is a plain one: the dialog manager moves back.
             mInput.Tab(true);
             // Across the two presses, focus goes from kAfter back through the entry to kBefore,
             // and the completion count rises by exactly one.
             mInput.Tab(true);
         }, "5", 1, before, 3},
        {"a paste of x5", [&] {
             // Focus first has to come back from kBefore. The pasted "x5" is appended as-is, with
             // no beep and no completion, unlike the typed 'a'.
             FocusEntry();
             mInput.Paste("x5");
         }, "5x5", 1, entry, 3},
    };
    FocusEntry();
    for (const auto& row : rows) {
        row.run();
        EXPECT_EQ(Text(entry), row.text) << row.act;
        EXPECT_EQ(mDesktop.Records().beeps.size(), row.beeps) << row.act;
        EXPECT_EQ(mDesktop.Focus(), row.focus) << row.act;
        EXPECT_EQ(mDialog->mCompletes.size(), row.completes) << row.act;
    }
    // Every completion came from the entry and carried mEntry's address.
    for (const auto& [id, sender] : mDialog->mCompletes) {
        EXPECT_EQ(id, kEntry);
        EXPECT_EQ(sender, object);
    }
}

TEST_F(ControlsTest, TheColourEditTurnsWhiteWhenWritableAndStaysSo)
{
    // The process's GDI object count is taken here so the end of the test can show that changing
    // the colour left no extra brushes.
    const size_t objects = mDesktop.GdiObjects(mId);
    // A read-only colour edit starts with the button-face background.
    EXPECT_EQ(mDialog->mColour.BackColor(), ui::GetSysColor(ui::COLOR_BTNFACE));
    OnDialogThread([this] { mDialog->mColour.SetReadOnly(false); });
    EXPECT_EQ(mDialog->mColour.BackColor(), 0xFFFFFFu);
    EXPECT_FALSE(mDesktop.Find(mDialog->mColour.m_hWnd)->style & ui::ES_READONLY);
    OnDialogThread([this] { mDialog->mColour.SetReadOnly(true); });
    // Making the edit read-only again keeps the white background; it does not go back to button
    // face.
    EXPECT_EQ(mDialog->mColour.BackColor(), 0xFFFFFFu);
    EXPECT_TRUE(mDesktop.Find(mDialog->mColour.m_hWnd)->style & ui::ES_READONLY);
    // Each new brush replaced the old one.
    EXPECT_EQ(mDesktop.GdiObjects(mId), objects);
}

} // namespace
