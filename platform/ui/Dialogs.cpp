/*
 * Implements template dialogs and a dialog manager's keyboard handling on top of the window layer.
 * CreateDialogIndirectParam builds a hidden "#32770" window with its controls, stores the caller's
 * procedure on the Window record, sends WM_INITDIALOG and shows the dialog last. DialogProc gives
 * each message to that procedure and falls back to DefDlgProc. DialogBoxIndirectParam adds a
 * RunModalLoop that polls the dialogEnded flag EndDialog sets. IsDialogMessage and WM_NEXTDLGCTL
 * both act on the outermost dialog of a nested chain, whose tab stops come from a depth-first
 * z-order walk that enters control containers.
 */
#include "platform/ui/Dialogs.h"

#include "platform/ui/Desktop.h"
#include "platform/ui/FrameMetrics.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/ModalOwner.h"
#include "platform/ui/User.h"
#include "platform/ui/controls/ControlSupport.h"
#include "platform/win32/LastError.h"

#include <cctype>
#include <cstring>

namespace ui {

namespace {

// High word of a DM_GETDEFID answer, marking it as holding a control id.
constexpr WORD DC_HASDEFID = 0x534B;

// Matches by class name only, so any window created with the "#32770" class counts, whatever its
// procedure.
bool IsDialog(HWND hwnd)
{
    Window* window = CallerDesktop("dialog").Find(hwnd);
    return window != nullptr && window->windowClass != nullptr && window->windowClass->name == "#32770";
}

// The dialog the keys belong to: the top one of a chain of nested dialogs.
HWND TopDialog(HWND hwnd)
{
    // Walks upward only while the current window is a live child, keeping the last dialog met. An
    // edit inside a DS_CONTROL child dialog inside a dialog therefore yields the outer dialog, and
    // a popup dialog ends the walk at itself.
    HWND top = nullptr;
    for (HWND up = hwnd; up != nullptr; up = IsWindow(up) && (GetWindowLongPtr(up, GWL_STYLE) & WS_CHILD) ? GetParent(up) : nullptr) {
        if (IsDialog(up)) {
            top = up;
        }
    }
    return top;
}

// A window whose children join the parent's tab order, while the window itself is never listed as
// a stop. CreateDialogIndirectParam also gives each DS_CONTROL dialog WS_EX_CONTROLPARENT.
bool Container(HWND hwnd)
{
    return (GetWindowLongPtr(hwnd, GWL_EXSTYLE) & WS_EX_CONTROLPARENT) != 0 ||
           (IsDialog(hwnd) && (GetWindowLongPtr(hwnd, GWL_STYLE) & DS_CONTROL));
}

// A control's own show and enable states: a dialog still hidden while it
// starts up has its tab stops all the same.
bool Usable(HWND hwnd)
{
    const DWORD style = DWORD(GetWindowLongPtr(hwnd, GWL_STYLE));
    return (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

// The tab stops of a dialog in z-order, containers entered.
void TabStops(HWND parent, std::vector<HWND>& stops)
{
    // A hidden or disabled container is skipped with all its children. A container is entered
    // rather than listed, even when it carries WS_TABSTOP.
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!Usable(child)) {
            continue;
        }
        if (Container(child)) {
            TabStops(child, stops);
        } else if (GetWindowLongPtr(child, GWL_STYLE) & WS_TABSTOP) {
            stops.push_back(child);
        }
    }
}

// Depth-first in z-order, the first usable control whose WM_GETDLGCODE reports DLGC_DEFPUSHBUTTON
// wins; null when none does.
HWND DefaultButton(HWND parent)
{
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        if (!Usable(child)) {
            continue;
        }
        if (Container(child)) {
            if (HWND inner = DefaultButton(child)) {
                return inner;
            }
        } else if (SendMessage(child, WM_GETDLGCODE, 0, 0) & DLGC_DEFPUSHBUTTON) {
            return child;
        }
    }
    return nullptr;
}

void FocusControl(HWND control)
{
    if (control == nullptr) {
        return;
    }
    SetFocus(control);
    // A control that accepts a selection gets all its text selected (0 to -1) when focus arrives
    // this way.
    if (SendMessage(control, WM_GETDLGCODE, 0, 0) & DLGC_HASSETSEL) {
        SendMessage(control, EM_SETSEL, 0, -1);
    }
}

Window* DialogWindow(HWND hwnd)
{
    return CallerDesktop("dialog").Find(hwnd);
}

// The character of a key the dialog manager acts on itself is spent with
// the key: an ordinary control never receives it.
bool SpentCharacter(const MSG& msg, LRESULT code)
{
    switch (int32_t(msg.wParam)) {
    case VK_TAB:
        return !(code & DLGC_WANTTAB);
    case VK_RETURN:
    case VK_ESCAPE:
        return true;
    default:
        return false;
    }
}

} // namespace

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous)
{
    std::vector<HWND> stops;
    TabStops(dialog, stops);
    if (stops.empty()) {
        return nullptr;
    }
    // `at` starts past the end to mean "not found", which also covers a null control.
    size_t at = stops.size();
    for (size_t i = 0; i < stops.size(); ++i) {
        if (stops[i] == control) {
            at = i;
        }
    }
    // With no current stop, Tab starts at the first stop and Shift+Tab at the last.
    if (at == stops.size()) {
        return previous ? stops.back() : stops.front();
    }
    // Adding the size before subtracting keeps the unsigned index from dropping below zero. With 3
    // stops and at 0, previous gives (0+3-1)%3 = 2; next from 2 gives (2+1)%3 = 0.
    return previous ? stops[(at + stops.size() - 1) % stops.size()] : stops[(at + 1) % stops.size()];
}

// The window is not used: every dialog converts the same way, whatever its font.
BOOL MapDialogRect(HWND, RECT* rect)
{
    if (rect == nullptr) {
        return FALSE;
    }
    *rect = DialogUnitsToPixels(*rect);
    return TRUE;
}

LRESULT DefDlgProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    // A nonzero lParam means wParam is the control itself; otherwise a nonzero wParam asks for the
    // previous stop. Moving within the outermost dialog lets Tab leave a nested one.
    case WM_NEXTDLGCTL: {
        const HWND top = TopDialog(hwnd);
        if (lParam != 0) {
            FocusControl(reinterpret_cast<HWND>(wParam));
        } else {
            FocusControl(GetNextDlgTabItem(top == nullptr ? hwnd : top, GetFocus(), wParam != 0 ? TRUE : FALSE));
        }
        return 0;
    }
    case DM_GETDEFID: {
        const HWND button = DefaultButton(hwnd);
        // Zero when there is no default button. Otherwise the id sits in the low word, cut to 16
        // bits, with DC_HASDEFID above it.
        return button == nullptr ? 0 : MAKELPARAM(WORD(GetDlgCtrlID(button)), DC_HASDEFID);
    }
    case WM_CLOSE:
        // Closing becomes a click on Cancel, posted so it arrives after WM_CLOSE returns. lParam
        // is null if no IDCANCEL control exists.
        PostMessage(hwnd, WM_COMMAND, MAKEWPARAM(WORD(IDCANCEL), BN_CLICKED),
                    reinterpret_cast<LPARAM>(GetDlgItem(hwnd, IDCANCEL)));
        return 0;
    case WM_GETDLGCODE:
        return 0;
    case WM_ERASEBKGND: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        // The dialog asks itself for a brush, so a procedure answering WM_CTLCOLORDLG picks the
        // background; otherwise the button-face colour is used. Returning 1 reports the background
        // erased.
        HBRUSH brush = reinterpret_cast<HBRUSH>(SendMessage(hwnd, WM_CTLCOLORDLG, wParam, reinterpret_cast<LPARAM>(hwnd)));
        RECT client;
        GetClientRect(hwnd, &client);
        FillRect(dc, &client, brush != nullptr ? brush : GetSysColorBrush(COLOR_BTNFACE));
        return 1;
    }
    case WM_PAINT:
        return PaintControl(hwnd, WM_CTLCOLORDLG);
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

LRESULT DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Window* window = DialogWindow(hwnd);
    if (window != nullptr && window->dialogProc != nullptr) {
        // A nonzero return means the procedure handled the message. For WM_INITDIALOG and the
        // WM_CTLCOLOR messages that value is the answer itself. For all others the answer is what
        // the procedure stored in DWLP_MSGRESULT, or 0 if it destroyed the window.
        const intptr_t handled = window->dialogProc(hwnd, message, wParam, lParam);
        if (handled) {
            switch (message) {
            case WM_INITDIALOG:
            case WM_CTLCOLORBTN:
            case WM_CTLCOLORDLG:
            case WM_CTLCOLOREDIT:
            case WM_CTLCOLORSTATIC:
            case WM_CTLCOLORLISTBOX:
            case WM_CTLCOLORSCROLLBAR:
            case WM_CTLCOLORMSGBOX:
                return handled;
            default:
                return IsWindow(hwnd) ? GetWindowLongPtr(hwnd, DWLP_MSGRESULT) : 0;
            }
        }
        // An unhandled WM_INITDIALOG answers 0, which CreateDialogIndirectParam takes as leaving
        // the focus alone.
        if (message == WM_INITDIALOG) {
            return 0;
        }
    }
    return DefDlgProc(hwnd, message, wParam, lParam);
}

HWND CreateDialogIndirectParam(HINSTANCE instance, const DialogTemplate* dialog, HWND parent, DLGPROC proc, LPARAM param)
{
    if (dialog == nullptr) {
        win32::SetLastError(1814); // ERROR_RESOURCE_NAME_NOT_FOUND
        return nullptr;
    }
    // The template is in dialog units. The converted rectangle is the client area, and the frame
    // from FrameOf is added around it when the window is sized.
    RECT client = DialogUnitsToPixels(RECT{dialog->x, dialog->y, dialog->x + dialog->cx, dialog->y + dialog->cy});
    Desktop& desktop = CallerDesktop("CreateDialog");
    // WS_VISIBLE is held back so the dialog is shown only after its controls exist and
    // WM_INITDIALOG has run.
    const DWORD style = dialog->style & ~WS_VISIBLE;
    DWORD exStyle = dialog->exStyle;
    if (style & DS_CONTROL) {
        exStyle |= WS_EX_CONTROLPARENT;
    }
    const Frame frame = FrameOf(style, exStyle);
    LONG x = client.left;
    LONG y = client.top;
    // A popup is placed relative to its owner's client area: a position converting to (15,20)
    // under an owner whose client area starts at screen (200,100) lands at (215,120). A child
    // keeps parent-relative coordinates.
    if (!(style & WS_CHILD) && parent != nullptr) {
        if (Window* owner = desktop.Find(parent)) {
            const RECT ownerClient = desktop.ClientScreenRect(*owner);
            x += ownerClient.left;
            y += ownerClient.top;
        }
    }
    HWND hwnd = CreateWindowEx(exStyle, "#32770", dialog->caption.c_str(), style, x, y,
                               client.Width() + frame.left + frame.right, client.Height() + frame.top + frame.bottom,
                               parent, nullptr, instance, nullptr);
    if (hwnd == nullptr) {
        return nullptr;
    }
    // The procedure is attached only once the window exists. DialogProc passes any message that
    // finds it unset straight to DefDlgProc.
    if (Window* window = desktop.Find(hwnd)) {
        window->dialogProc = proc;
    }
    const HFONT font = DialogFont(dialog->font, dialog->pointSize);
    for (const DialogItem& item : dialog->items) {
        const RECT at = DialogUnitsToPixels(RECT{item.x, item.y, item.x + item.cx, item.y + item.cy});
        // WS_CHILD is forced on every item, and its id travels in the menu argument. An item that
        // fails to create is skipped while the rest are still made.
        HWND control = CreateWindowEx(item.exStyle, item.className.c_str(), item.text.c_str(), item.style | WS_CHILD,
                                      at.left, at.top, at.Width(), at.Height(), hwnd,
                                      reinterpret_cast<HMENU>(intptr_t(item.id)), instance, nullptr);
        if (control != nullptr && font != nullptr) {
            SendMessage(control, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        }
        // Each string of an item's init data is added as a combo-box entry, in stored order.
        if (auto data = dialog->initData.find(item.id); control != nullptr && data != dialog->initData.end()) {
            for (const std::string& entry : data->second) {
                SendMessage(control, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(entry.c_str()));
            }
        }
    }
    if (font != nullptr) {
        SendMessage(hwnd, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    }
    // The first tab stop is offered as wParam. After a nonzero answer it is looked up again, since
    // the procedure may have changed the controls; IsWindow covers a procedure that destroyed the
    // dialog.
    const HWND first = GetNextDlgTabItem(hwnd, nullptr, FALSE);
    if (SendMessage(hwnd, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) != 0 && IsWindow(hwnd)) {
        FocusControl(GetNextDlgTabItem(hwnd, nullptr, FALSE));
    }
    if (IsWindow(hwnd) && (dialog->style & WS_VISIBLE)) {
        ShowWindow(hwnd, SW_SHOWNORMAL);
    }
    // Null when the dialog was destroyed during WM_INITDIALOG or the show.
    return IsWindow(hwnd) ? hwnd : nullptr;
}

HWND CreateDialogParam(HINSTANCE instance, UINT templateId, HWND parent, DLGPROC proc, LPARAM param)
{
    return CreateDialogIndirectParam(instance, FindDialogTemplate(instance, templateId), parent, proc, param);
}

void RunModalLoop(HWND window, const std::function<bool(MSG&)>& preTranslate, const std::function<bool()>& done)
{
    // WM_KICKIDLE goes out once per idle spell, and the flag resets when a message arrives. After
    // sending it the loop peeks again, since the handler may have posted work, and only the second
    // empty peek waits.
    bool idleSent = false;
    while (!done() && IsWindow(window)) {
        MSG msg;
        if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // A sent message handled inside the peek may have ended the run.
            if (done() || !IsWindow(window)) {
                break;
            }
            if (!idleSent) {
                idleSent = true;
                SendMessage(window, WM_KICKIDLE, 0, 0);
                continue;
            }
            WaitMessage();
            continue;
        }
        idleSent = false;
        // WM_QUIT is put back and the loop is left, so the enclosing message loop also sees it and
        // ends.
        if (msg.message == WM_QUIT) {
            PostQuitMessage(int32_t(msg.wParam));
            return;
        }
        if (preTranslate && preTranslate(msg)) {
            continue;
        }
        if (IsDialogMessage(window, &msg)) {
            continue;
        }
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

intptr_t DialogBoxIndirectParam(HINSTANCE instance, const DialogTemplate* dialog, HWND parent, DLGPROC proc, LPARAM param)
{
    if (dialog == nullptr) {
        win32::SetLastError(1814);
        return -1;
    }
    ModalOwner owner(parent);
    // The copy has WS_VISIBLE cleared, so creation never shows the dialog. It is shown below only
    // if EndDialog was not already called during WM_INITDIALOG; in that case the loop also ends at
    // once.
    DialogTemplate hidden = *dialog;
    hidden.style &= ~WS_VISIBLE;
    HWND hwnd = CreateDialogIndirectParam(instance, &hidden, owner.Top(), proc, param);
    intptr_t result = -1;
    if (hwnd != nullptr) {
        Window* window = DialogWindow(hwnd);
        if (window != nullptr && !window->dialogEnded) {
            ShowWindow(hwnd, SW_SHOWNORMAL);
        }
        RunModalLoop(hwnd, nullptr, [hwnd] {
            Window* current = DialogWindow(hwnd);
            return current == nullptr || current->dialogEnded;
        });
        // The result is read from the Window record before destruction. If the window is already
        // gone, -1 stays.
        if (Window* ended = DialogWindow(hwnd)) {
            result = ended->dialogEndResult;
        }
    }
    if (hwnd != nullptr && IsWindow(hwnd)) {
        DestroyWindow(hwnd);
    }
    owner.End();
    return result;
}

intptr_t DialogBoxParam(HINSTANCE instance, UINT templateId, HWND parent, DLGPROC proc, LPARAM param)
{
    return DialogBoxIndirectParam(instance, FindDialogTemplate(instance, templateId), parent, proc, param);
}

// Only marks the record and destroys nothing. A modeless dialog stays up, and a modal one closes
// when RunModalLoop next checks its done condition.
BOOL EndDialog(HWND dialog, intptr_t result)
{
    Window* window = DialogWindow(dialog);
    if (window == nullptr) {
        win32::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    window->dialogEnded = true;
    window->dialogEndResult = result;
    return TRUE;
}

BOOL IsDialogMessage(HWND dialog, MSG* msg)
{
    // Only key-down and character messages for the dialog or one of its descendants are
    // considered. The caller dispatches anything answered FALSE itself.
    if (msg == nullptr || (msg->message != WM_KEYDOWN && msg->message != WM_CHAR) || !IsWindow(dialog)) {
        return FALSE;
    }
    if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) {
        return FALSE;
    }
    // The message is passed in lParam so the control can judge the exact key.
    const LRESULT code = SendMessage(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
    if (code & DLGC_WANTALLKEYS) {
        return FALSE;
    }
    if (msg->message == WM_CHAR) {
        return SpentCharacter(*msg, code) ? TRUE : FALSE;
    }
    // Keys act on the outermost dialog of the target's chain, falling back to the dialog passed
    // in.
    const HWND top = TopDialog(msg->hwnd) != nullptr ? TopDialog(msg->hwnd) : dialog;
    switch (int32_t(msg->wParam)) {
    case VK_TAB:
        if (code & DLGC_WANTTAB) {
            return FALSE;
        }
        // 0x8000 is GetKeyState's key-down bit, so Shift+Tab moves backwards.
        FocusControl(GetNextDlgTabItem(top, GetFocus(), (GetKeyState(VK_SHIFT) & 0x8000) ? TRUE : FALSE));
        return TRUE;
    case VK_RETURN: {
        const HWND button = DefaultButton(top);
        const int32_t id = button != nullptr ? GetDlgCtrlID(button) : IDOK;
        // The click goes to the button's own parent, which differs from `top` when the button sits
        // in a nested container. Without a default button, IDOK goes to `top`, with the IDOK
        // control or null in lParam.
        const HWND parent = button != nullptr ? GetParent(button) : top;
        SendMessage(parent, WM_COMMAND, MAKEWPARAM(WORD(id), BN_CLICKED),
                    reinterpret_cast<LPARAM>(button != nullptr ? button : GetDlgItem(top, IDOK)));
        return TRUE;
    }
    case VK_ESCAPE:
        // Escape sends IDCANCEL with no control handle.
        SendMessage(top, WM_COMMAND, MAKEWPARAM(WORD(IDCANCEL), BN_CLICKED), 0);
        return TRUE;
    default:
        break;
    }
    // Other keys are translated and dispatched here, so the TRUE tells the caller not to dispatch
    // them again.
    TranslateMessage(msg);
    DispatchMessage(msg);
    return TRUE;
}

BOOL CheckDlgButton(HWND dialog, int32_t id, UINT check)
{
    // TRUE when BM_SETCHECK answers 0.
    return SendMessage(GetDlgItem(dialog, id), BM_SETCHECK, check, 0) == 0 ? TRUE : FALSE;
}

UINT IsDlgButtonChecked(HWND dialog, int32_t id)
{
    return UINT(SendMessage(GetDlgItem(dialog, id), BM_GETCHECK, 0, 0));
}

BOOL SetDlgItemText(HWND dialog, int32_t id, const char* text)
{
    return SetWindowText(GetDlgItem(dialog, id), text);
}

UINT GetDlgItemText(HWND dialog, int32_t id, char* text, int32_t size)
{
    return UINT(GetWindowText(GetDlgItem(dialog, id), text, size));
}

LRESULT SendDlgItemMessage(HWND dialog, int32_t id, UINT message, WPARAM wParam, LPARAM lParam)
{
    return SendMessage(GetDlgItem(dialog, id), message, wParam, lParam);
}

} // namespace ui
