#pragma once
// The class library's window object over a window of the desktop. Each
// process maps its windows' handles to their objects. A message goes to the
// object's handlers first; Default() runs the window class's own handling.
// A child's notifications, colour questions and scrolls go to the child's
// reflect handler first and, handled there, never reach the parent.

#include "platform/mfc/CString.h"
#include "platform/mfc/Runtime.h"
#include "platform/ui/ControlRecords.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Types.h"

#include <functional>
#include <map>
#include <optional>
#include <vector>

namespace mfc {

using namespace ui;

class CWnd;

// An update handler's view of one control.
class CCmdUI {
public:
    UINT m_nID = 0;
    CWnd* m_pOther = nullptr;
    void Enable(BOOL on = TRUE);
    void SetCheck(int check = 1);
    void SetText(const char* text);
};

class CCmdTarget : public CObject {
public:
    // The application's wait cursor: shown, shown again after something
    // changed the cursor, taken away.
    void BeginWaitCursor();
    void RestoreWaitCursor();
    void EndWaitCursor();
};

class CWnd : public CCmdTarget {
public:
    using Handler = std::function<LRESULT(WPARAM, LPARAM)>;

    CWnd() = default;
    ~CWnd() override;
    CWnd(const CWnd&) = delete;
    CWnd& operator=(const CWnd&) = delete;

    HWND m_hWnd = nullptr;
    // The handle of an object that may be absent.
    static HWND SafeHwnd(const CWnd* wnd) { return wnd == nullptr ? nullptr : wnd->m_hWnd; }
    operator HWND() const { return m_hWnd; }

    // The object of a handle in this process: the attached one, else a
    // temporary one the process keeps.
    static CWnd* FromHandle(HWND hwnd);
    static CWnd* FromHandlePermanent(HWND hwnd);

    BOOL Attach(HWND hwnd);
    HWND Detach();
    // Routes the window's messages through this object from now on.
    BOOL SubclassWindow(HWND hwnd);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();
    virtual void PreSubclassWindow() {}

    BOOL CreateEx(DWORD exStyle, const char* className, const char* text, DWORD style, const RECT& rect, CWnd* parent,
                  UINT id);
    virtual BOOL DestroyWindow();

    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // FALSE when no handler took the command.
    virtual BOOL OnCommand(WPARAM wParam, LPARAM lParam);
    virtual BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result);
    // A command or notification for this object's own handlers (and the
    // update-handler query when `update` is given).
    virtual BOOL OnCmdMsg(UINT id, int code, CCmdUI* update);
    // The reflected message of this control: TRUE when its handler took it.
    virtual BOOL OnChildNotify(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    virtual BOOL PreTranslateMessage(MSG* msg);
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The class's own handling of the message being handled.
    LRESULT Default();
    // PreTranslateMessage from the message's window up its ancestors, to `stop`.
    static BOOL WalkPreTranslateTree(HWND stop, MSG* msg);

    // Handlers (the message map).
    void OnMessage(UINT message, Handler handler) { mMessages[message] = std::move(handler); }
    void OnCommandId(UINT id, std::function<void()> handler) { mCommands[{id, 0}] = std::move(handler); }
    void OnControl(WORD code, UINT id, std::function<void()> handler) { mCommands[{id, code}] = std::move(handler); }
    void OnNotifyCode(UINT code, UINT id, std::function<void(NMHDR*, LRESULT*)> handler) { mNotifies[{id, code}] = std::move(handler); }
    void OnUpdateCommand(UINT id, std::function<void(CCmdUI*)> handler) { mUpdates[id] = std::move(handler); }
    // A control's own handler for what it tells its parent (a command or
    // notification code, or a WM_CTLCOLOR* or scroll message).
    void OnReflect(UINT codeOrMessage, Handler handler) { mReflected[codeOrMessage] = std::move(handler); }

    // The window calls, on this object's window.
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    CWnd* GetDlgItem(int id) const;
    CWnd* GetParent() const;
    int GetDlgCtrlID() const;
    void SetWindowText(const char* text);
    void GetWindowText(CString& text) const;
    BOOL ShowWindow(int command);
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowVisible() const;
    BOOL IsWindowEnabled() const;
    BOOL IsIconic() const;
    CWnd* SetFocus();
    uintptr_t SetTimer(uintptr_t id, UINT milliseconds, TIMERPROC proc = nullptr);
    BOOL KillTimer(uintptr_t id);
    void Invalidate(BOOL erase = TRUE);
    void UpdateWindow();
    void MoveWindow(const RECT& rect, BOOL repaint = TRUE);
    void GetClientRect(RECT* rect) const;
    void GetWindowRect(RECT* rect) const;
    void ScreenToClient(RECT* rect) const;
    DWORD GetStyle() const;
    BOOL ModifyStyle(DWORD remove, DWORD add);
    void SetFont(HFONT font, BOOL redraw = TRUE);
    HFONT GetFont() const;
    BOOL SetForegroundWindow();
    int MessageBox(const char* text, const char* caption = nullptr, UINT type = 0);
    void UpdateDialogControls(CCmdTarget* target, BOOL disableIfNoHandler);

protected:
    // Handles a message a child reflected (see OnReflect).
    bool Reflect(HWND child, UINT codeOrMessage, WPARAM wParam, LPARAM lParam, LRESULT* result);

    WNDPROC mSuper = nullptr;
    MSG mCurrent;
    std::map<UINT, Handler> mMessages;
    std::map<std::pair<UINT, WORD>, std::function<void()>> mCommands;
    std::map<std::pair<UINT, UINT>, std::function<void(NMHDR*, LRESULT*)>> mNotifies;
    std::map<UINT, std::function<void(CCmdUI*)>> mUpdates;
    std::map<UINT, Handler> mReflected;
    bool mTemporary = false;

    friend LRESULT AfxWndProc(HWND, UINT, WPARAM, LPARAM);
    friend class HandleMap;
};

LRESULT AfxWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// The handle map of one process, kept by its application object.
class HandleMap {
public:
    ~HandleMap();
    CWnd* Permanent(HWND hwnd) const;
    CWnd* Temporary(HWND hwnd);
    void Add(HWND hwnd, CWnd* wnd);
    void Remove(HWND hwnd);
    // The object CreateEx or a dialog is making, attached at its first message.
    CWnd* mCreating = nullptr;

private:
    std::map<HWND, CWnd*> mPermanent;
    std::map<HWND, std::unique_ptr<CWnd>> mTemporary;
};

} // namespace mfc
