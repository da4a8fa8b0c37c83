// The bar's message handlers.
#include "lcd/CAppBar.h"

#include "platform/ui/AppBars.h"
#include "platform/ui/FrameMetrics.h"
#include "platform/ui/NonClient.h"
#include "platform/ui/SystemSettings.h"
#include "platform/ui/User.h"

namespace lcd {

BOOL CAppBar::OnInitDialog()
{
    // The dialog's window sees its creation here: the bar's timer, its
    // registration with the shell and the taskbar's settings come first.
    OnBarCreate();
    return mfc::CDialog::OnInitDialog();
}

LRESULT CAppBar::OnBarCreate()
{
    // With no window handle nothing is started or registered, and -1 is returned.
    if (m_hWnd == nullptr) {
        return -1;
    }
    // mCreated records that the timer and shell registration happened, so OnBarDestroy undoes them
    // only once.
    mCreated = true;
    // Timer 1 ticks every 50 ms and drives the slide-in check in OnBarTimer.
    SetTimer(1, 50);
    AppBarMessage(ABM_NEW, 0, 0, nullptr);
    // Mask 3 covers both taskbar bits that OnAppBarNotify tracks, so the bar takes on the
    // taskbar's current state from the start.
    FollowTaskbarState(3, mTaskbarState);
    return 0;
}

LRESULT CAppBar::OnBarDestroy()
{
    // The default handling runs first, and the bar's own cleanup follows only if OnBarCreate
    // succeeded.
    const LRESULT result = DefaultHandling();
    if (mCreated) {
        KillTimer(1);
        ApplyDockEdge(kEdgeNone);
        mCreated = false;
    }
    return result;
}

LRESULT CAppBar::OnAppBarNotify(WPARAM code, LPARAM parameter)
{
    switch (code) {
    case ABN_STATECHANGE: {
        const uint32_t state = uint32_t(AppBarMessage(ABM_GETSTATE, 0, 0, nullptr));
        uint32_t mask = 0;
        // Only bits 1 and 2 are compared with the last state seen, and OnTaskbarStateChange runs
        // before mTaskbarState is updated, so it can still read the old value.
        if ((state & 2) != (mTaskbarState & 2)) {
            mask |= 2;
        }
        if ((state & 1) != (mTaskbarState & 1)) {
            mask |= 1;
        }
        OnTaskbarStateChange(mask, state);
        mTaskbarState = state;
        break;
    }
    case ABN_POSCHANGED:
        OnShellPosChanged();
        break;
    case ABN_FULLSCREENAPP:
        OnFullScreenApp(parameter != 0);
        break;
    case ABN_WINDOWARRANGE:
        OnWindowArrange(parameter != 0);
        break;
    default:
        break;
    }
    return 0;
}

LRESULT CAppBar::OnBarTimer(WPARAM id)
{
    // The bar is only slid in while another window has the focus and the cursor has left the zone
    // around it.
    if (id == 1 && ui::GetForegroundWindow() != m_hWnd) {
        POINT cursor;
        ui::GetCursorPos(&cursor);
        RECT near;
        GetWindowRect(&near);
        // The zone is the window grown by twice the double-click distance on each side; a 4-pixel
        // double-click width gives an 8-pixel margin left and right.
        const LONG dx = 2 * GetSystemMetrics(SM_CXDOUBLECLK);
        const LONG dy = 2 * GetSystemMetrics(SM_CYDOUBLECLK);
        near = RECT{near.left - dx, near.top - dy, near.right + dx, near.bottom + dy};
        // mHoldTicks counts down once per tick and keeps the bar out until it reaches zero; a
        // value of 10 holds it for at least half a second.
        if (mHoldTicks > 0) {
            --mHoldTicks;
        }
        if (!near.Contains(cursor) && mHoldTicks == 0) {
            SlideTo(false);
        }
    }
    return DefaultHandling();
}

LRESULT CAppBar::OnBarHitTest(LPARAM lParam)
{
    LRESULT hit = DefaultHandling();
    const bool swapped = GetSystemMetrics(SM_SWAPBUTTON) != 0;
    // A click held on the body with the primary button (the right one when the buttons are
    // swapped) is reported as the caption, so dragging the body moves the bar.
    if (hit == HTCLIENT && (GetAsyncKeyState(swapped ? VK_RBUTTON : VK_LBUTTON) & 0x8000)) {
        hit = HTCAPTION;
    }
    const int32_t state = CurrentState();
    // Floating bars, bars without an edge, and hits outside the sizing-border range keep the
    // default result.
    if (state == kEdgeFloat || state == kEdgeNone || hit < HTLEFT || hit > HTBOTTOMRIGHT) {
        return hit;
    }
    const POINT point{int16_t(LOWORD(uintptr_t(lParam))), int16_t(HIWORD(uintptr_t(lParam)))};
    RECT client;
    GetClientRect(&client);
    POINT topLeft{client.left, client.top};
    POINT bottomRight{client.right, client.bottom};
    ui::ClientToScreen(m_hWnd, &topLeft);
    ui::ClientToScreen(m_hWnd, &bottomRight);
    const bool horizontal = state == kEdgeLeft || state == kEdgeRight;
    // A zero size step on the thickness axis turns every border into a plain border, so a docked
    // bar cannot be resized.
    if ((horizontal ? mSizeStepX : mSizeStepY) == 0) {
        return HTBORDER;
    }
    // Only the side facing the screen's interior sizes. For example, a bar docked left with the
    // point right of the client area gets HTRIGHT, and any other border gets HTBORDER.
    switch (state) {
    case kEdgeLeft:
        return point.x >= bottomRight.x ? HTRIGHT : HTBORDER;
    case kEdgeTop:
        return point.y >= bottomRight.y ? HTBOTTOM : HTBORDER;
    case kEdgeRight:
        return point.x < topLeft.x ? HTLEFT : HTBORDER;
    default:
        return point.y < topLeft.y ? HTTOP : HTBORDER;
    }
}

LRESULT CAppBar::OnBarMoving(RECT& rect)
{
    const POINT cursor{int16_t(LOWORD(ui::GetMessagePos())), int16_t(HIWORD(ui::GetMessagePos()))};
    const int32_t edge = EdgeForCursor(cursor);
    if (mProposedEdge != kEdgeFloat && edge == kEdgeFloat) {
        // Leaving the edge: the floating size hangs from the cursor.
        const LONG width = mBarState.mFloatRect[2] - mBarState.mFloatRect[0];
        const LONG height = mBarState.mFloatRect[3] - mBarState.mFloatRect[1];
        // For example, a float rect 400 wide and 60 high with the cursor at (500,300) gives
        // (300,300,700,360).
        rect = RECT{cursor.x - width / 2, cursor.y, cursor.x - width / 2 + width, cursor.y + height};
    }
    // The proposal is stored before DockRect and the callback, so CurrentState reports it during
    // the drag.
    mProposedEdge = edge;
    DockRect(edge, rect);
    OnBarStateChange(true, edge);
    return TRUE;
}

LRESULT CAppBar::OnBarSizing(WPARAM side, RECT& rect)
{
    RECT frame{};
    AdjustWindowRectEx(&frame, GetStyle(), FALSE, DWORD(ui::GetWindowLongPtr(m_hWnd, GWL_EXSTYLE)));
    const LONG frameW = frame.right - frame.left;
    const LONG frameH = frame.bottom - frame.top;
    const LONG stepX = mSizeStepX == 0 ? 1 : mSizeStepX;
    const LONG stepY = mSizeStepY == 0 ? 1 : mSizeStepY;
    const LONG clientW = rect.Width() - frameW;
    const LONG clientH = rect.Height() - frameH;
    // Each client dimension is rounded to the nearest multiple of its step and the frame is added
    // back; a step of 40 turns a 65-pixel client height into 80.
    const LONG width = (clientW + stepX / 2) / stepX * stepX + frameW;
    const LONG height = (clientH + stepY / 2) / stepY * stepY + frameH;
    // The edge opposite the dragged side stays fixed, and only the dragged edge moves to fit the
    // rounded size.
    if (side == WMSZ_LEFT || side == WMSZ_TOPLEFT || side == WMSZ_BOTTOMLEFT) {
        rect.left = rect.right - width;
    }
    if (side == WMSZ_RIGHT || side == WMSZ_TOPRIGHT || side == WMSZ_BOTTOMRIGHT) {
        rect.right = rect.left + width;
    }
    if (side == WMSZ_TOP || side == WMSZ_TOPLEFT || side == WMSZ_TOPRIGHT) {
        rect.top = rect.bottom - height;
    }
    if (side == WMSZ_BOTTOM || side == WMSZ_BOTTOMLEFT || side == WMSZ_BOTTOMRIGHT) {
        rect.bottom = rect.top + height;
    }
    return TRUE;
}

LRESULT CAppBar::OnBarExitSizeMove()
{
    const int32_t edge = mProposedEdge;
    // The proposal is cleared before ApplyDockEdge, so CurrentState falls back to the record from
    // then on.
    mProposedEdge = kEdgeNone;
    RECT rect;
    GetWindowRect(&rect);
    // A thickness belongs to a docked edge only: sized in place while
    // floating, the edge is -2 and there is none to keep.
    if (edge == mBarState.mEdge && IsDockedEdge(edge)) {
        // Bars docked left or right keep their width, and bars docked top or bottom keep their
        // height.
        mBarState.mDockSize[edge] = uint32_t(edge == kEdgeLeft || edge == kEdgeRight ? rect.Width() : rect.Height());
    }
    if (edge == kEdgeFloat) {
        // The floating rectangle is stored as left, top, right, bottom.
        mBarState.mFloatRect[0] = rect.left;
        mBarState.mFloatRect[1] = rect.top;
        mBarState.mFloatRect[2] = rect.right;
        mBarState.mFloatRect[3] = rect.bottom;
    }
    ApplyDockEdge(edge);
    return 0;
}

} // namespace lcd
