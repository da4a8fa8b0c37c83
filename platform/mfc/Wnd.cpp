/*
 * Maps window handles to CWnd objects and routes each window's messages through them. HandleMap
 * keeps permanent entries for objects joined by Attach, and makes owned temporary wrappers for
 * handles no object claims. AfxWndProc, installed by CreateEx or SubclassWindow, finds the object
 * for a handle (or claims the one being created), records the current message and calls
 * WindowProc. OnWndMsg then sends WM_COMMAND to OnCommand, WM_NOTIFY to OnNotify, reflects child
 * messages back to the child's object, and looks the rest up in mMessages, leaving unhandled ones
 * to the previous or default procedure.
 */
#include "platform/mfc/Wnd.h"

#include "platform/mfc/WinApp.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Painting.h"
#include "platform/ui/User.h"

namespace mfc {

namespace {

constexpr const char* kWindowClass = "AfxWnd";

// Messages a child tells its parent that go to the child's reflect handler first.
bool ReflectedMessage(UINT message)
{
    // In each of these messages lParam carries the sending child's handle.
    return message == WM_HSCROLL || message == WM_VSCROLL || (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC);
}

} // namespace

HandleMap::~HandleMap()
{
    // Clears the handle of each object still mapped, so an object destroyed after the map neither
    // detaches from it nor destroys its window.
    for (auto& [hwnd, wnd] : mPermanent) {
        wnd->m_hWnd = nullptr;
    }
}

CWnd* HandleMap::Permanent(HWND hwnd) const
{
    auto found = mPermanent.find(hwnd);
    return found == mPermanent.end() ? nullptr : found->second;
}

CWnd* HandleMap::Temporary(HWND hwnd)
{
    // The first request for a handle creates a wrapper marked temporary, and later requests return
    // the same one; the map owns it.
    std::unique_ptr<CWnd>& temporary = mTemporary[hwnd];
    if (temporary == nullptr) {
        temporary = std::make_unique<CWnd>();
        temporary->m_hWnd = hwnd;
        temporary->mTemporary = true;
    }
    return temporary.get();
}

void HandleMap::Add(HWND hwnd, CWnd* wnd)
{
    mPermanent[hwnd] = wnd;
    // Erasing frees the temporary wrapper, so a pointer handed out for it earlier must not be used
    // after a permanent object takes the handle.
    mTemporary.erase(hwnd);
}

void HandleMap::Remove(HWND hwnd)
{
    // Temporary wrappers are not touched here and stay until the map goes.
    mPermanent.erase(hwnd);
}

void CCmdUI::Enable(BOOL on)
{
    if (m_pOther != nullptr) {
        m_pOther->EnableWindow(on);
    }
}

void CCmdUI::SetCheck(int check)
{
    if (m_pOther != nullptr) {
        m_pOther->SendMessage(BM_SETCHECK, WPARAM(check), 0);
    }
}

void CCmdUI::SetText(const char* text)
{
    if (m_pOther != nullptr) {
        m_pOther->SetWindowText(text);
    }
}

CWnd::~CWnd()
{
    // Only a permanent object with a live process destroys its window. Detaching first means the
    // messages sent during destruction find no object and go to the default procedure.
    if (m_hWnd != nullptr && !mTemporary && ui::CurrentProcess() != nullptr) {
        const HWND hwnd = m_hWnd;
        Detach();
        if (ui::IsWindow(hwnd)) {
            ui::DestroyWindow(hwnd);
        }
    }
}

CWnd* CWnd::FromHandle(HWND hwnd)
{
    if (hwnd == nullptr) {
        return nullptr;
    }
    CWnd* permanent = AfxHandles().Permanent(hwnd);
    // The permanent object wins, and otherwise a temporary wrapper is made, so the result is never
    // null for a non-null handle.
    return permanent != nullptr ? permanent : AfxHandles().Temporary(hwnd);
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd)
{
    return hwnd == nullptr ? nullptr : AfxHandles().Permanent(hwnd);
}

BOOL CWnd::Attach(HWND hwnd)
{
    // Refuses a null handle and an object already attached. If another object held the handle, the
    // map now points here instead.
    if (hwnd == nullptr || m_hWnd != nullptr) {
        return FALSE;
    }
    m_hWnd = hwnd;
    AfxHandles().Add(hwnd, this);
    return TRUE;
}

HWND CWnd::Detach()
{
    const HWND hwnd = m_hWnd;
    if (hwnd != nullptr) {
        AfxHandles().Remove(hwnd);
    }
    m_hWnd = nullptr;
    return hwnd;
}

BOOL CWnd::SubclassWindow(HWND hwnd)
{
    if (!Attach(hwnd)) {
        return FALSE;
    }
    // Runs before the procedure is replaced, while the window still has its own procedure.
    PreSubclassWindow();
    const WNDPROC current = reinterpret_cast<WNDPROC>(ui::GetWindowLongPtr(hwnd, GWLP_WNDPROC));
    // A window already using AfxWndProc keeps mSuper null, so its unhandled messages go to the
    // default procedure rather than back into AfxWndProc.
    if (current != AfxWndProc) {
        mSuper = current;
        ui::SetWindowLongPtr(hwnd, GWLP_WNDPROC, reinterpret_cast<intptr_t>(&AfxWndProc));
    }
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent)
{
    const HWND control = parent == nullptr ? nullptr : ui::GetDlgItem(parent->m_hWnd, int32_t(id));
    return control == nullptr ? FALSE : SubclassWindow(control);
}

HWND CWnd::UnsubclassWindow()
{
    if (mSuper != nullptr && m_hWnd != nullptr) {
        // Puts back only a procedure that SubclassWindow replaced.
        ui::SetWindowLongPtr(m_hWnd, GWLP_WNDPROC, reinterpret_cast<intptr_t>(mSuper));
        mSuper = nullptr;
    }
    return Detach();
}

BOOL CWnd::CreateEx(DWORD exStyle, const char* className, const char* text, DWORD style, const RECT& rect, CWnd* parent,
                    UINT id)
{
    WNDCLASS windowClass;
    windowClass.lpfnWndProc = AfxWndProc;
    windowClass.lpszClassName = kWindowClass;
    // Registers the class on each call, and the result of a repeat registration is not checked.
    ui::RegisterClass(&windowClass);
    const bool own = className == nullptr;
    // Only a window of the library's own class gets this object claimed by AfxWndProc at its first
    // message, while the window is still being created.
    AfxHandles().mCreating = own ? this : nullptr;
    const HWND hwnd = ui::CreateWindowEx(exStyle, own ? kWindowClass : className, text, style, rect.left, rect.top,
                                         rect.Width(), rect.Height(), parent == nullptr ? nullptr : parent->m_hWnd,
                                         reinterpret_cast<HMENU>(uintptr_t(id)), nullptr, nullptr);
    // Cleared whether or not a message claimed it, so a later unrelated window is never attached
    // to this object.
    AfxHandles().mCreating = nullptr;
    if (hwnd == nullptr) {
        return FALSE;
    }
    // A window of the library's own class is attached already, and any other class is subclassed
    // once it exists, so it misses its creation messages.
    if (m_hWnd == nullptr) {
        SubclassWindow(hwnd);
    }
    return TRUE;
}

BOOL CWnd::DestroyWindow()
{
    if (m_hWnd == nullptr) {
        return FALSE;
    }
    const HWND hwnd = m_hWnd;
    const BOOL done = ui::DestroyWindow(hwnd);
    // The WM_NCDESTROY handling in AfxWndProc may already have detached the object, so only a
    // handle still held is detached here.
    if (m_hWnd == hwnd) {
        Detach();
    }
    return done;
}

LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    HandleMap& handles = AfxHandles();
    CWnd* wnd = handles.Permanent(hwnd);
    // A handle with no object during CreateEx belongs to the object being created, which is
    // attached before its first message is handled.
    if (wnd == nullptr && handles.mCreating != nullptr) {
        wnd = handles.mCreating;
        handles.mCreating = nullptr;
        wnd->Attach(hwnd);
        wnd->PreSubclassWindow();
    }
    if (wnd == nullptr) {
        return ui::DefWindowProc(hwnd, message, wParam, lParam);
    }
    // Saving and restoring the current message keeps Default correct when a handler sends another
    // message to the same window.
    const MSG previous = wnd->mCurrent;
    wnd->mCurrent = MSG{hwnd, message, wParam, lParam, 0, {}};
    const LRESULT result = wnd->WindowProc(message, wParam, lParam);
    // After WM_NCDESTROY the handle is dead, so the object is detached and its current message is
    // not restored.
    if (message == WM_NCDESTROY) {
        if (handles.Permanent(hwnd) == wnd) {
            wnd->Detach();
        }
        return result;
    }
    // A handler may have detached the object or handed the handle to another one, so the message
    // is restored only while the mapping still holds.
    if (handles.Permanent(hwnd) == wnd) {
        wnd->mCurrent = previous;
    }
    return result;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    // Anything OnWndMsg leaves unhandled goes to the previous or default procedure.
    if (!OnWndMsg(message, wParam, lParam, &result)) {
        result = DefWindowProc(message, wParam, lParam);
    }
    return result;
}

bool CWnd::Reflect(HWND child, UINT codeOrMessage, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    CWnd* control = FromHandlePermanent(child);
    // Reflects only to a permanent object other than this one, so a window's own messages are not
    // handled twice.
    return control != nullptr && control != this && control->OnChildNotify(codeOrMessage, wParam, lParam, result);
}

BOOL CWnd::OnChildNotify(UINT codeOrMessage, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    auto found = mReflected.find(codeOrMessage);
    if (found == mReflected.end()) {
        return FALSE;
    }
    const LRESULT answer = found->second(wParam, lParam);
    // A null result still lets the handler run and counts as handled.
    if (result != nullptr) {
        *result = answer;
    }
    return TRUE;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // A handled command always answers 0. WM_COMMAND and WM_NOTIFY never reach the mMessages
    // table.
    if (message == WM_COMMAND) {
        if (OnCommand(wParam, lParam)) {
            *result = 0;
            return TRUE;
        }
        return FALSE;
    }
    if (message == WM_NOTIFY) {
        return OnNotify(wParam, lParam, result);
    }
    // A scroll message from the window's own scroll bar carries a zero lParam and is not
    // reflected.
    if (ReflectedMessage(message) && lParam != 0 && Reflect(reinterpret_cast<HWND>(lParam), message, wParam, lParam, result)) {
        return TRUE;
    }
    auto found = mMessages.find(message);
    if (found == mMessages.end()) {
        return FALSE;
    }
    *result = found->second(wParam, lParam);
    return TRUE;
}

BOOL CWnd::OnCommand(WPARAM wParam, LPARAM lParam)
{
    const UINT id = LOWORD(wParam);
    const WORD code = HIWORD(wParam);
    // Only a control's notification carries its handle in lParam, and menu and accelerator
    // commands skip reflection.
    if (lParam != 0) {
        LRESULT ignored = 0;
        if (Reflect(reinterpret_cast<HWND>(lParam), code, wParam, lParam, &ignored)) {
            return TRUE;
        }
    }
    return OnCmdMsg(id, code, nullptr);
}

BOOL CWnd::OnCmdMsg(UINT id, int code, CCmdUI* update)
{
    // Update requests are keyed by id alone, while commands are keyed by id and code. A menu
    // command and a button click both carry code 0, so both reach the {id, 0} entry.
    if (update != nullptr) {
        auto found = mUpdates.find(id);
        if (found == mUpdates.end()) {
            return FALSE;
        }
        found->second(update);
        return TRUE;
    }
    auto found = mCommands.find({id, WORD(code)});
    if (found == mCommands.end()) {
        return FALSE;
    }
    found->second();
    return TRUE;
}

BOOL CWnd::OnNotify(WPARAM, LPARAM lParam, LRESULT* result)
{
    auto* header = reinterpret_cast<NMHDR*>(lParam);
    if (header == nullptr) {
        return FALSE;
    }
    // The sending control's own object gets the first chance, with wParam passed as 0, before the
    // parent's table keyed by sender id and code.
    if (Reflect(header->hwndFrom, header->code, 0, lParam, result)) {
        return TRUE;
    }
    auto found = mNotifies.find({UINT(header->idFrom), header->code});
    if (found == mNotifies.end()) {
        return FALSE;
    }
    found->second(header, result);
    return TRUE;
}

BOOL CWnd::PreTranslateMessage(MSG*)
{
    return FALSE;
}

BOOL CWnd::WalkPreTranslateTree(HWND stop, MSG* msg)
{
    // A message with no window skips the walk. The stop window is asked too, because the check
    // comes after its PreTranslateMessage.
    for (HWND hwnd = msg->hwnd; hwnd != nullptr; hwnd = ui::GetParent(hwnd)) {
        if (CWnd* wnd = FromHandlePermanent(hwnd); wnd != nullptr && wnd->PreTranslateMessage(msg)) {
            return TRUE;
        }
        if (hwnd == stop) {
            break;
        }
    }
    return FALSE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    if (mSuper != nullptr) {
        return ui::CallWindowProc(mSuper, m_hWnd, message, wParam, lParam);
    }
    return ui::DefWindowProc(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default()
{
    // Replays the message being handled, so it is only meaningful inside a handler.
    return DefWindowProc(mCurrent.message, mCurrent.wParam, mCurrent.lParam);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ui::SendMessage(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ui::PostMessage(m_hWnd, message, wParam, lParam);
}

CWnd* CWnd::GetDlgItem(int id) const
{
    return FromHandle(ui::GetDlgItem(m_hWnd, id));
}

CWnd* CWnd::GetParent() const
{
    return FromHandle(ui::GetParent(m_hWnd));
}

int CWnd::GetDlgCtrlID() const
{
    return ui::GetDlgCtrlID(m_hWnd);
}

void CWnd::SetWindowText(const char* text)
{
    ui::SetWindowText(m_hWnd, text);
}

void CWnd::GetWindowText(CString& text) const
{
    // One extra character leaves room for the terminator, and copying through c_str stops at the
    // first null if the text shrank in the meantime.
    std::string buffer(size_t(ui::GetWindowTextLength(m_hWnd)) + 1, '\0');
    ui::GetWindowText(m_hWnd, buffer.data(), int32_t(buffer.size()));
    text = buffer.c_str();
}

BOOL CWnd::ShowWindow(int command)
{
    return ui::ShowWindow(m_hWnd, command);
}

BOOL CWnd::EnableWindow(BOOL enable)
{
    return ui::EnableWindow(m_hWnd, enable);
}

BOOL CWnd::IsWindowVisible() const
{
    return ui::IsWindowVisible(m_hWnd);
}

BOOL CWnd::IsWindowEnabled() const
{
    return ui::IsWindowEnabled(m_hWnd);
}

BOOL CWnd::IsIconic() const
{
    return ui::IsIconic(m_hWnd);
}

CWnd* CWnd::SetFocus()
{
    // Returns the window that had the focus before, possibly as a temporary wrapper.
    return FromHandle(ui::SetFocus(m_hWnd));
}

uintptr_t CWnd::SetTimer(uintptr_t id, UINT milliseconds, TIMERPROC proc)
{
    return ui::SetTimer(m_hWnd, id, milliseconds, proc);
}

BOOL CWnd::KillTimer(uintptr_t id)
{
    return ui::KillTimer(m_hWnd, id);
}

void CWnd::Invalidate(BOOL erase)
{
    ui::InvalidateRect(m_hWnd, nullptr, erase);
}

void CWnd::UpdateWindow()
{
    ui::UpdateWindow(m_hWnd);
}

void CWnd::MoveWindow(const RECT& rect, BOOL repaint)
{
    ui::MoveWindow(m_hWnd, rect.left, rect.top, rect.Width(), rect.Height(), repaint);
}

void CWnd::GetClientRect(RECT* rect) const
{
    ui::GetClientRect(m_hWnd, rect);
}

void CWnd::GetWindowRect(RECT* rect) const
{
    ui::GetWindowRect(m_hWnd, rect);
}

void CWnd::ScreenToClient(RECT* rect) const
{
    POINT topLeft{rect->left, rect->top};
    POINT bottomRight{rect->right, rect->bottom};
    ui::ScreenToClient(m_hWnd, &topLeft);
    // Both corners are converted separately, so the size is kept.
    ui::ScreenToClient(m_hWnd, &bottomRight);
    *rect = RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y};
}

DWORD CWnd::GetStyle() const
{
    return DWORD(ui::GetWindowLongPtr(m_hWnd, GWL_STYLE));
}

BOOL CWnd::ModifyStyle(DWORD remove, DWORD add)
{
    const DWORD style = GetStyle();
    const DWORD next = (style & ~remove) | add;
    // Returns FALSE and writes nothing when the removal and addition leave the style as it was.
    if (next == style) {
        return FALSE;
    }
    ui::SetWindowLongPtr(m_hWnd, GWL_STYLE, intptr_t(next));
    return TRUE;
}

void CWnd::SetFont(HFONT font, BOOL redraw)
{
    SendMessage(WM_SETFONT, reinterpret_cast<WPARAM>(font), redraw);
}

HFONT CWnd::GetFont() const
{
    return reinterpret_cast<HFONT>(SendMessage(WM_GETFONT, 0, 0));
}

BOOL CWnd::SetForegroundWindow()
{
    return ui::SetForegroundWindow(m_hWnd);
}

int CWnd::MessageBox(const char* text, const char* caption, UINT type)
{
    // A null caption takes the application's name.
    return ui::MessageBox(m_hWnd, text, caption == nullptr ? AfxGetApp()->m_pszAppName.Str().c_str() : caption, type);
}

void CWnd::UpdateDialogControls(CCmdTarget* target, BOOL)
{
    // Only a window target can take update requests, and anything else leaves the controls alone.
    auto* handler = dynamic_cast<CWnd*>(target);
    if (handler == nullptr) {
        return;
    }
    // Controls without an update handler stay as they are.
    for (HWND child = ui::GetWindow(m_hWnd, GW_CHILD); child != nullptr; child = ui::GetWindow(child, GW_HWNDNEXT)) {
        // Covers direct children only, each with a fresh CCmdUI carrying its control id and its
        // window object. The second argument plays no part.
        CCmdUI update;
        update.m_nID = UINT(ui::GetDlgCtrlID(child));
        update.m_pOther = FromHandle(child);
        handler->OnCmdMsg(update.m_nID, 0, &update);
    }
}

} // namespace mfc
