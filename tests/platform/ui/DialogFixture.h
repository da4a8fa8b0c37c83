/*
 * Runs a modeless dialog holding one control of each kind inside a desktop program, so tests can
 * watch what the controls report to their dialog. OpenDialog starts a program whose InitInstance
 * creates the dialog from a template, passes LoggingDialogProc a pointer to mDialogLog, then pumps
 * messages through IsDialogMessage. LoggingDialogProc stores that pointer at WM_INITDIALOG and
 * appends one line for each command, notification, scroll or (on request) idle message. Item,
 * OnThread and Text all use mDialog, so OpenDialog must run first; the kRun message lets a test
 * run code on the dialog's own thread.
 */
#pragma once
// A modeless dialog of every control on a desktop program, logging what its
// controls tell it; test code runs on the program's thread through kRun.

#include "platform/ui/ControlRecords.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/UserInput.h"
#include "tests/platform/ui/DesktopFixture.h"

namespace uitest {

// A private message whose lParam points at a std::function<void()>; the function must stay alive
// until the dialog has handled the message.
inline constexpr ui::UINT kRun = ui::WM_USER + 50;

// Control ids used in EveryControl and passed to Item to find each control.
enum ControlId : int32_t {
    kCheck = 10,
    kRadioA = 11,
    kRadioB = 12,
    kCombo = 13,
    kSlider = 14,
    kTabs = 15,
    kEdit = 16,
    kSpin = 17,
    kButton = 20,
    kHidden = 21,
    kDisabled = 22,
};

// Shared between the test and the dialog procedure. vetoSpin sets the answer the procedure gives
// to an up-down's position change, and logIdle turns on the "idle" lines.
struct DialogLog {
    std::vector<std::string> lines;
    bool vetoSpin = false;
    bool logIdle = false;
};

inline intptr_t LoggingDialogProc(ui::HWND hwnd, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam)
{
    using namespace ui;
    // lParam here is the init parameter given to CreateDialogIndirectParam (&mDialogLog). It is
    // kept in DWLP_USER so that every later message can find the log.
    if (message == WM_INITDIALOG) {
        SetWindowLongPtr(hwnd, DWLP_USER, lParam);
        return TRUE;
    }
    auto* log = reinterpret_cast<DialogLog*>(GetWindowLongPtr(hwnd, DWLP_USER));
    // Messages that come before WM_INITDIALOG find no log and return FALSE, which leaves them to
    // default handling.
    if (log == nullptr) {
        return FALSE;
    }
    switch (message) {
    case kRun:
        (*reinterpret_cast<std::function<void()>*>(lParam))();
        return TRUE;
    case WM_COMMAND:
        // LOWORD is the control id and HIWORD the notification code. " none" is added when no
        // control handle came with the message.
        log->lines.push_back("command " + std::to_string(LOWORD(wParam)) + " " + std::to_string(HIWORD(wParam)) +
                             (lParam == 0 ? " none" : ""));
        return TRUE;
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        log->lines.push_back("notify " + std::to_string(header->idFrom) + " " + std::to_string(int32_t(header->code)));
        // An up-down change also logs its position and delta. The answer goes in DWLP_MSGRESULT,
        // because the dialog manager returns that as the notification's result; in the Win32
        // convention a nonzero answer refuses the change.
        if (header->code == UDN_DELTAPOS) {
            const auto* change = reinterpret_cast<const NMUPDOWN*>(lParam);
            log->lines.back() += " pos " + std::to_string(change->iPos) + " delta " + std::to_string(change->iDelta);
            SetWindowLongPtr(hwnd, DWLP_MSGRESULT, log->vetoSpin ? 1 : 0);
        }
        return TRUE;
    }
    case WM_HSCROLL:
    case WM_VSCROLL:
        // The control is named by the id of the window in lParam, followed by the request (LOWORD)
        // and the position (HIWORD).
        log->lines.push_back((message == WM_HSCROLL ? "hscroll " : "vscroll ") +
                             std::to_string(GetDlgCtrlID(reinterpret_cast<HWND>(lParam))) + " " +
                             std::to_string(LOWORD(wParam)) + " " + std::to_string(HIWORD(wParam)));
        return TRUE;
    // Idle messages are answered every time, but logged only when logIdle is set, so they do not
    // fill the log by default.
    case WM_KICKIDLE:
        if (log->logIdle) {
            log->lines.push_back("idle");
        }
        return TRUE;
    default:
        return FALSE;
    }
}

// kRadioB has neither WS_GROUP nor WS_TABSTOP, so it joins A's group. The combo's WS_GROUP ends
// that group. kHidden lacks WS_VISIBLE and kDisabled has WS_DISABLED. The up-down is listed right
// after the edit, and its UDS_AUTOBUDDY takes the control before it as its buddy.
inline ui::DialogTemplate EveryControl()
{
    using namespace ui;
    DialogTemplate dialog;
    dialog.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME;
    dialog.cx = 300;
    dialog.cy = 200;
    dialog.caption = "Every control";
    const DWORD shown = WS_VISIBLE | WS_TABSTOP;
    dialog.items = {
        {"BUTTON", "Check", kCheck, BS_AUTOCHECKBOX | shown, 0, 10, 10, 60, 12},
        {"BUTTON", "A", kRadioA, BS_AUTORADIOBUTTON | WS_GROUP | shown, 0, 10, 26, 40, 12},
        {"BUTTON", "B", kRadioB, BS_AUTORADIOBUTTON | WS_VISIBLE, 0, 60, 26, 40, 12},
        {"COMBOBOX", "", kCombo, CBS_DROPDOWNLIST | WS_GROUP | shown, 0, 10, 44, 80, 14},
        {"msctls_trackbar32", "", kSlider, shown, 0, 10, 62, 120, 20},
        {"SysTabControl32", "", kTabs, shown, 0, 140, 10, 150, 60},
        {"EDIT", "", kEdit, WS_BORDER | ES_AUTOHSCROLL | shown, 0, 10, 90, 60, 14},
        {"msctls_updown32", "", kSpin, UDS_SETBUDDYINT | UDS_AUTOBUDDY | UDS_ALIGNRIGHT | WS_VISIBLE, 0, 72, 90, 10, 14},
        {"BUTTON", "Push", kButton, BS_PUSHBUTTON | shown, 0, 10, 110, 50, 14},
        {"BUTTON", "Hidden", kHidden, BS_PUSHBUTTON | WS_TABSTOP, 0, 70, 110, 50, 14},
        {"BUTTON", "Disabled", kDisabled, BS_PUSHBUTTON | WS_DISABLED | shown, 0, 130, 110, 50, 14},
        {"BUTTON", "OK", IDOK, BS_DEFPUSHBUTTON | shown, 0, 180, 180, 50, 14},
        {"BUTTON", "Cancel", IDCANCEL, BS_PUSHBUTTON | shown, 0, 240, 180, 50, 14},
    };
    return dialog;
}

class DialogFixture : public DesktopFixture {
protected:
    // Starts a program showing the dialog modelessly with the dialog manager.
    void OpenDialog(ui::DialogTemplate dialog = EveryControl())
    {
        // The template is kept in a member because the creation call gets its address, and the
        // address must stay valid while the dialog is built.
        mTemplate = std::move(dialog);
        // The lambda captures this and runs on the program's thread, so it writes mDialog there.
        Start("Dialog.exe", [this] {
            using namespace ui;
            mDialog = CreateDialogIndirectParam(nullptr, &mTemplate, nullptr, LoggingDialogProc,
                                                reinterpret_cast<LPARAM>(&mDialogLog));
            MSG msg;
            while (GetMessage(&msg, nullptr, 0, 0)) {
                // IsDialogMessage gets the first look at each message, which handles the dialog's
                // keyboard navigation. Only the messages it does not take are dispatched.
                if (!IsDialogMessage(mDialog, &msg)) {
                    DispatchMessage(&msg);
                }
            }
            return FALSE;
        });
        // Settling lets creation finish. Clearing the log afterwards leaves only the messages
        // caused by the test itself.
        Desk().Settle();
        mDialogLog.lines.clear();
    }

    // Returns nullptr when the dialog has no child with that id.
    ui::HWND Item(int32_t id) { return ChildById(Desk(), mDialog, id); }

    // Runs `code` on the dialog's thread (a change made by the program).
    void OnThread(std::function<void()> code)
    {
        // The function is passed by address, so it has to be called before this method returns and
        // `code` goes out of scope.
        Desk().Send(mDialog, kRun, 0, reinterpret_cast<ui::LPARAM>(&code));
    }

    // Reads the text stored on the desktop's window record, not text fetched with a message.
    std::string Text(ui::HWND hwnd) { return Desk().Find(hwnd)->text; }

    ui::DialogTemplate mTemplate;
    DialogLog mDialogLog;
    ui::HWND mDialog = nullptr;
    // Simulated user input on the same desktop; it is built after the base class, whose machine
    // Desk() uses.
    ui::UserInput mInput{Desk()};
};

} // namespace uitest
