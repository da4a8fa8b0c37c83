/*
 * Keeps a window registered with the shell as an application bar that docks to a screen edge,
 * floats, or auto-hides. The constructor routes the shell's notifications and the window's move,
 * activation, timer and hit-test messages to member handlers. ApplyDockEdge is the common path. It
 * releases any auto-hide claim, records the edge, reserves or releases screen space, and then
 * moves the window and sets its z-order. Taskbar changes, a full-screen application and a stored
 * AppBarState all end in it. mBarState, mShown and mFullScreenApp carry the state between these
 * calls.
 */
#include "lcd/CAppBar.h"

#include "platform/ui/AppBars.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Messages.h"
#include "platform/ui/NonClient.h"
#include "platform/ui/Painting.h"
#include "platform/ui/SystemSettings.h"
#include "platform/ui/User.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace lcd {

// The id is registered by name, so every call returns the same id. It serves both as the callback
// message in each APPBARDATA and as the key of the notification handler.
UINT AppBarNotifyMessage()
{
    return ui::RegisterWindowMessage("AppBarNotify");
}

CAppBar::CAppBar(UINT templateId, mfc::CWnd* parent) : mfc::CDialog(templateId, parent)
{
    mBarState.mEdge = kEdgeBottom;
    mTaskbarState = uint32_t(AppBarMessage(ABM_GETSTATE, 0, 0, nullptr));
    OnMessage(AppBarNotifyMessage(), [this](WPARAM code, LPARAM parameter) { return OnAppBarNotify(code, parameter); });
    OnMessage(WM_DESTROY, [this](WPARAM, LPARAM) { return OnBarDestroy(); });
    // The window is positioned by default handling first, and only then is the shell told it
    // moved.
    OnMessage(WM_WINDOWPOSCHANGED, [this](WPARAM, LPARAM) {
        const LRESULT result = DefaultHandling();
        AppBarMessage(ABM_WINDOWPOSCHANGED, 0, 0, nullptr);
        return result;
    });
    OnMessage(WM_ACTIVATE, [this](WPARAM wParam, LPARAM) {
        const LRESULT result = DefaultHandling();
        // Deactivation slides an auto-hide bar in at once, whatever it holds.
        if (LOWORD(wParam) == 0) {
            SlideTo(false);
        }
        AppBarMessage(ABM_ACTIVATE, 0, 0, nullptr);
        return result;
    });
    OnMessage(WM_NCMOUSEMOVE, [this](WPARAM, LPARAM) {
        SlideTo(true);
        return DefaultHandling();
    });
    OnMessage(WM_TIMER, [this](WPARAM id, LPARAM) { return OnBarTimer(id); });
    OnMessage(WM_NCHITTEST, [this](WPARAM, LPARAM lParam) { return OnBarHitTest(lParam); });
    // Records the state at the start of a drag, for the moving and sizing handlers to compare
    // against.
    OnMessage(WM_ENTERSIZEMOVE, [this](WPARAM, LPARAM) {
        mProposedEdge = CurrentState();
        return LRESULT(0);
    });
    OnMessage(WM_MOVING, [this](WPARAM, LPARAM lParam) { return OnBarMoving(*reinterpret_cast<RECT*>(lParam)); });
    OnMessage(WM_SIZING, [this](WPARAM side, LPARAM lParam) { return OnBarSizing(side, *reinterpret_cast<RECT*>(lParam)); });
    OnMessage(WM_EXITSIZEMOVE, [this](WPARAM, LPARAM) { return OnBarExitSizeMove(); });
}

LRESULT CAppBar::DefaultHandling()
{
    return Default();
}

uintptr_t CAppBar::AppBarMessage(DWORD message, int32_t edge, LPARAM parameter, RECT* rect)
{
    APPBARDATA data;
    data.hWnd = reinterpret_cast<uintptr_t>(m_hWnd);
    data.uCallbackMessage = AppBarNotifyMessage();
    data.uEdge = uint32_t(edge);
    data.rc = rect != nullptr ? *rect : RECT{};
    data.lParam = parameter;
    const uintptr_t result = SHAppBarMessage(message, &data);
    // The shell may adjust the rectangle, as ABM_QUERYPOS does, so it is copied back to the
    // caller.
    if (rect != nullptr) {
        *rect = data.rc;
    }
    return result;
}

int32_t CAppBar::EdgeAtPoint(uint32_t flags, POINT point) const
{
    // With flag 0x04 the work area is shrunk by a scroll-bar width on each side. A point inside
    // that area floats, and so does any point when neither 0x01 nor 0x02 is set.
    if (flags & 0x04) {
        RECT area;
        SystemParametersInfo(SPI_GETWORKAREA, 0, &area, 0);
        area.left += GetSystemMetrics(SM_CXVSCROLL);
        area.right -= GetSystemMetrics(SM_CXVSCROLL);
        area.top += GetSystemMetrics(SM_CYHSCROLL);
        area.bottom -= GetSystemMetrics(SM_CYHSCROLL);
        if (area.Contains(point) || !(flags & 0x03)) {
            return kEdgeFloat;
        }
    }
    const int64_t width = GetSystemMetrics(SM_CXSCREEN);
    const int64_t height = GetSystemMetrics(SM_CYSCREEN);
    const int64_t dx = point.x - width / 2;
    const int64_t dy = point.y - height / 2;
    // Compares |dx|/width with |dy|/height by cross-multiplying in 64 bits. On 1920×1080, (100,
    // 540) gives dx = -860 and dy = 0, so the edge is left. (960, 50) gives dx = 0 and dy = -490,
    // so the edge is top when 0x02 is set.
    if ((height * std::llabs(dx) >= width * std::llabs(dy) && (flags & 0x01)) || !(flags & 0x02)) {
        return dx < 0 ? kEdgeLeft : kEdgeRight;
    }
    return dy < 0 ? kEdgeTop : kEdgeBottom;
}

int32_t CAppBar::EdgeForCursor(POINT point) const
{
    // Holding Ctrl forces floating when floating is allowed.
    if ((GetKeyState(VK_CONTROL) & 0x8000) && (mAllowFlags & 0x04)) {
        return kEdgeFloat;
    }
    return EdgeAtPoint(mAllowFlags, point);
}

void CAppBar::DockRect(int32_t edge, RECT& rect)
{
    // Only a docked edge has a thickness to read.
    if (!IsDockedEdge(edge)) {
        return;
    }
    rect = RECT{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    // An auto-hide bar keeps the full screen, while any other bar lets the shell narrow the
    // rectangle around bars already docked. The rectangle is then trimmed to the stored thickness:
    // bottom with 60 on a 1080 screen gives top 1020.
    if (!mBarState.mAutoHide) {
        AppBarMessage(ABM_QUERYPOS, edge, 0, &rect);
    }
    const LONG thickness = LONG(mBarState.mDockSize[edge]);
    switch (edge) {
    case kEdgeLeft:
        rect.right = rect.left + thickness;
        break;
    case kEdgeTop:
        rect.bottom = rect.top + thickness;
        break;
    case kEdgeRight:
        rect.left = rect.right - thickness;
        break;
    default:
        rect.top = rect.bottom - thickness;
        break;
    }
}

bool CAppBar::PlaceAutoHide(bool show, RECT& rect) const
{
    const int32_t state = CurrentState();
    if (!IsDockedEdge(state) || !mBarState.mAutoHide) {
        return false;
    }
    const LONG width = rect.Width();
    const LONG height = rect.Height();
    const LONG screenW = GetSystemMetrics(SM_CXSCREEN);
    const LONG screenH = GetSystemMetrics(SM_CYSCREEN);
    const LONG borderW = GetSystemMetrics(SM_CXBORDER);
    const LONG borderH = GetSystemMetrics(SM_CYBORDER);
    POINT at;
    switch (state) {
    case kEdgeLeft:
        // A hidden bar keeps its size and leaves two borders on screen: left with width 200 and
        // border 1 puts x at 2 - 200 = -198.
        at = show ? POINT{0, 0} : POINT{2 * borderW - width, 0};
        break;
    case kEdgeTop:
        at = show ? POINT{0, 0} : POINT{0, 2 * borderH - height};
        break;
    case kEdgeRight:
        at = show ? POINT{screenW - width, 0} : POINT{screenW - 2 * borderW, 0};
        break;
    default:
        at = show ? POINT{0, screenH - height} : POINT{0, screenH - 2 * borderH};
        break;
    }
    rect = RECT{at.x, at.y, at.x + width, at.y + height};
    return true;
}

void CAppBar::MoveAnimated(const RECT& rect)
{
    constexpr UINT kFlags = SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED;
    RECT from;
    GetWindowRect(&from);
    BOOL fullDrag = FALSE;
    SystemParametersInfo(SPI_GETDRAGFULLWINDOWS, 0, &fullDrag, 0);
    // The slide runs only when full-window dragging is on and the rectangles differ. The final
    // SetWindowPos lands exactly on the target either way.
    if (fullDrag && !(from == rect)) {
        const DWORD start = GetTickCount();
        for (DWORD elapsed = GetTickCount() - start; elapsed < 300; elapsed = GetTickCount() - start) {
            // Linear over 300 ms: halfway from left 0 to -198 gives 0 - 198 * 150 / 300 = -99.
            // DWORD subtraction keeps elapsed right across a tick-count wrap.
            const auto step = [elapsed](LONG a, LONG b) { return LONG(a - int64_t(a - b) * int64_t(elapsed) / 300); };
            const LONG left = step(from.left, rect.left);
            const LONG top = step(from.top, rect.top);
            const LONG width = step(from.Width(), rect.Width());
            const LONG height = step(from.Height(), rect.Height());
            ui::SetWindowPos(m_hWnd, nullptr, left, top, width, height, kFlags);
            ui::UpdateWindow(m_hWnd);
        }
    }
    ui::SetWindowPos(m_hWnd, nullptr, rect.left, rect.top, rect.Width(), rect.Height(), kFlags);
    ui::UpdateWindow(m_hWnd);
}

void CAppBar::SlideTo(bool show)
{
    // A bar that is not docked with auto-hide counts as shown. Only an auto-hide bar records
    // hidden.
    mShown = 1;
    RECT rect;
    GetWindowRect(&rect);
    if (PlaceAutoHide(show, rect)) {
        mShown = show ? 1 : 0;
        MoveAnimated(rect);
    }
}

int32_t CAppBar::GetAutoHideEdge()
{
    for (int32_t edge = 0; edge < 4; ++edge) {
        if (reinterpret_cast<HWND>(AppBarMessage(ABM_GETAUTOHIDEBAR, edge, 0, nullptr)) == m_hWnd) {
            return edge;
        }
    }
    return kEdgeNone;
}

void CAppBar::ApplyDockEdge(int32_t edge)
{
    // A held claim is released first, so a bar that changes edge never keeps the old edge's
    // auto-hide slot.
    if (const int32_t held = GetAutoHideEdge(); held != kEdgeNone) {
        AppBarMessage(ABM_SETAUTOHIDEBAR, held, 0, nullptr);
    }
    mBarState.mEdge = edge;
    if (edge == kEdgeFloat) {
        RECT none{};
        // An empty rectangle reserves no space; the window then goes to the stored float
        // rectangle, converted to width and height.
        AppBarMessage(ABM_SETPOS, kEdgeFloat, 0, &none);
        const int32_t* r = mBarState.mFloatRect;
        ui::SetWindowPos(m_hWnd, nullptr, r[0], r[1], r[2] - r[0], r[3] - r[1], SWP_NOZORDER | SWP_NOACTIVATE);
    } else if (edge == kEdgeNone) {
        AppBarMessage(ABM_REMOVE, 0, 0, nullptr);
    } else if (IsDockedEdge(edge)) {
        const int32_t state = CurrentState();
        // The shell refuses a second auto-hide bar on one edge. The bar then stops auto-hiding and
        // reports the refusal.
        if (mBarState.mAutoHide && AppBarMessage(ABM_SETAUTOHIDEBAR, state, 1, nullptr) == 0) {
            mBarState.mAutoHide = 0;
            OnAutoHideRefused();
        }
        RECT rect{};
        DockRect(state, rect);
        // An auto-hide bar reserves no space; a docked one gives the shell its rectangle.
        if (mBarState.mAutoHide) {
            RECT none{};
            AppBarMessage(ABM_SETPOS, 0, 0, &none);
        } else {
            AppBarMessage(ABM_SETPOS, state, 0, &rect);
        }
        PlaceAutoHide(mShown != 0, rect);
        MoveAnimated(rect);
    }
    // While a full-screen application is open, an always-on-top bar goes to the bottom instead.
    HWND order = mBarState.mAlwaysOnTop ? (mFullScreenApp ? HWND_BOTTOM : HWND_TOPMOST) : HWND_NOTOPMOST;
    ui::SetWindowPos(m_hWnd, order, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    AppBarMessage(ABM_ACTIVATE, 0, 0, nullptr);
    OnBarStateChange(false, edge);
}

void CAppBar::ApplyBarState(const AppBarState& record)
{
    // At most mSize bytes are copied, capped at 52. A shorter record leaves the later fields as
    // they were, and mSize is then set back to the full size.
    const size_t bytes = std::min<size_t>(record.mSize, sizeof(AppBarState));
    std::memcpy(&mBarState, &record, bytes);
    mBarState.mSize = sizeof(AppBarState);
    // The state is only stored until the window exists.
    if (m_hWnd != nullptr) {
        ApplyDockEdge(CurrentState());
    }
}

void CAppBar::FollowTaskbarState(uint32_t mask, uint32_t state)
{
    bool changed = false;
    // Auto-hide follows the taskbar only when flag 0x10 allows it and the value really changes.
    // With mask 1, state 1 and auto-hide off, the bar turns it on, reapplies and slides in.
    if ((mask & 1) && (mAllowFlags & 0x10) && (state & 1) != mBarState.mAutoHide) {
        mBarState.mAutoHide = state & 1;
        changed = true;
    }
    // Always-on-top, when allowed by 0x20, reapplies whenever the mask carries it, even if
    // unchanged.
    if ((mask & 2) && (mAllowFlags & 0x20)) {
        mBarState.mAlwaysOnTop = (state >> 1) & 1;
    } else if (!changed) {
        return;
    }
    ApplyDockEdge(CurrentState());
    SlideTo(false);
}

void CAppBar::OnBarStateChange(bool, int32_t) {}

void CAppBar::OnAutoHideRefused()
{
    char title[256] = {};
    ui::GetWindowText(m_hWnd, title, sizeof(title));
    ui::MessageBox(nullptr,
                   "There is already an auto hidden window on this edge.\nOnly one auto hidden window is allowed on each edge.",
                   title, MB_ICONERROR);
}

void CAppBar::OnFullScreenApp(bool open)
{
    // Reapplying the edge moves the bar in z-order (see ApplyDockEdge).
    mFullScreenApp = open ? 1 : 0;
    ApplyDockEdge(CurrentState());
}

void CAppBar::OnShellPosChanged()
{
    // Floating and auto-hide bars reserve no space, so only an ordinary docked bar is
    // repositioned.
    if (CurrentState() != kEdgeFloat && !mBarState.mAutoHide) {
        ApplyDockEdge(CurrentState());
    }
}

void CAppBar::OnTaskbarStateChange(uint32_t mask, uint32_t state)
{
    FollowTaskbarState(mask, state);
}

void CAppBar::OnWindowArrange(bool) {}

} // namespace lcd
