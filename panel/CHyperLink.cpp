/*
 * A static text that acts as a web link. Subclassing adds click notification and builds a plain
 * and an underlined copy of the control's font. It then sizes the window to its text and attaches
 * a tooltip that shows the target. Mouse entry starts a 100 ms timer that checks the cursor; once
 * the cursor has left, the hover flag, font and timer are reset. A click opens the target and
 * marks the link visited on success.
 */
#include "panel/CHyperLink.h"

#include "platform/ui/Gdi.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/Painting.h"
#include "platform/ui/Shell.h"
#include "platform/ui/User.h"

namespace panel {

CHyperLink::CHyperLink() : mLinkColour(ui::RGB(0, 0, 238)), mVisitedColour(ui::RGB(85, 26, 139)), mHoverColour(ui::RGB(255, 0, 0))
{
    OnReflect(ui::WM_CTLCOLORSTATIC, [this](ui::WPARAM wParam, ui::LPARAM) {
        const auto dc = reinterpret_cast<ui::HDC>(wParam);
        // Hover wins over visited, and visited over the plain link colour.
        ui::SetTextColor(dc, mOverControl ? mHoverColour : mVisited ? mVisitedColour : mLinkColour);
        ui::SetBkMode(dc, ui::TRANSPARENT);
        // A transparent mode and the null brush leave the background to WM_ERASEBKGND, which fills
        // it with the button face colour.
        return reinterpret_cast<ui::LRESULT>(ui::GetStockObject(ui::NULL_BRUSH));
    });
    OnReflect(ui::STN_CLICKED, [this](ui::WPARAM, ui::LPARAM) {
        OnClicked();
        return ui::LRESULT(0);
    });
    OnMessage(ui::WM_SETCURSOR, [this](ui::WPARAM, ui::LPARAM) {
        // Without a hover cursor it answers FALSE and sets no cursor.
        if (mHoverCursor == nullptr) {
            return ui::LRESULT(ui::FALSE);
        }
        ui::SetCursor(mHoverCursor);
        return ui::LRESULT(ui::TRUE);
    });
    OnMessage(ui::WM_MOUSEMOVE, [this](ui::WPARAM, ui::LPARAM) {
        // Only the entry starts the hover: later moves would repaint and
        // restart the timer each time.
        if (!mOverControl) {
            mOverControl = true;
            if (mUnderline == kUnderlineHover) {
                SetFont(mUnderlineFont, ui::TRUE);
            }
            Invalidate(ui::TRUE);
            SetTimer(mTimerId, kHoverMilliseconds);
        }
        return Default();
    });
    OnMessage(ui::WM_TIMER, [this](ui::WPARAM, ui::LPARAM) {
        OnHoverTimer();
        return Default();
    });
    OnMessage(ui::WM_ERASEBKGND, [this](ui::WPARAM wParam, ui::LPARAM) {
        ui::RECT client;
        GetClientRect(&client);
        ui::FillRect(reinterpret_cast<ui::HDC>(wParam), &client, ui::GetSysColorBrush(ui::COLOR_BTNFACE));
        return ui::LRESULT(ui::TRUE);
    });
}

void CHyperLink::SetTarget(const char* target)
{
    mTarget = target;
    // Before the window exists only the target is stored; PreSubclassWindow later uses it for the
    // text, size and tooltip.
    if (m_hWnd != nullptr) {
        FitToText();
        mToolTip.UpdateTipText(mTarget, this, kToolId);
    }
}

void CHyperLink::SetLinkColors(ui::COLORREF link, ui::COLORREF visited, ui::COLORREF hover)
{
    mLinkColour = link;
    mVisitedColour = visited;
    // A hover of -1 takes the system highlight colour as it is at the time of this call.
    mHoverColour = hover == ui::COLORREF(-1) ? ui::GetSysColor(ui::COLOR_HIGHLIGHT) : hover;
    if (m_hWnd != nullptr) {
        Invalidate(ui::TRUE);
    }
}

void CHyperLink::SetVisitedState(bool visited)
{
    mVisited = visited;
    if (m_hWnd != nullptr) {
        Invalidate(ui::TRUE);
    }
}

void CHyperLink::SetUnderlineMode(int mode)
{
    if (mode == mUnderline) {
        return;
    }
    if (m_hWnd != nullptr) {
        // Only mode 1 selects the underlined font; 0 and the hover mode -1 select the plain one,
        // and hover mode underlines on mouse entry.
        SetFont(mode == 1 ? mUnderlineFont : mPlainFont, ui::TRUE);
        Invalidate(ui::TRUE);
    }
    mUnderline = mode;
}

void CHyperLink::SetFitToText(bool fit)
{
    mFitToText = fit;
    if (m_hWnd != nullptr) {
        FitToText();
    }
}

void CHyperLink::SetHoverCursor(ui::HCURSOR cursor)
{
    mHoverCursor = cursor;
    if (mHoverCursor == nullptr) {
        LoadHandCursor();
    }
}

void CHyperLink::LoadHandCursor()
{
    if (mHoverCursor == nullptr) {
        mHoverCursor = ui::LoadCursor(nullptr, ui::IDC_HAND);
    }
}

void CHyperLink::PreSubclassWindow()
{
    // SS_NOTIFY makes the static send STN_CLICKED, which the reflected click handler depends on.
    ModifyStyle(0, ui::SS_NOTIFY);
    mfc::CString text;
    GetWindowText(text);
    // An empty target takes the control's text, and an empty text then shows the target.
    if (mTarget.IsEmpty()) {
        mTarget = text;
    }
    if (text.IsEmpty()) {
        SetWindowText(mTarget);
    }
    // The font falls back from the control's own to the default GUI font, then the ANSI variable
    // font; both copies come from one LOGFONT and differ only in lfUnderline.
    ui::HGDIOBJ font = reinterpret_cast<ui::HGDIOBJ>(GetFont());
    if (font == nullptr) {
        font = ui::GetStockObject(ui::DEFAULT_GUI_FONT);
    }
    if (font == nullptr) {
        font = ui::GetStockObject(ui::ANSI_VAR_FONT);
    }
    ui::LOGFONT logFont;
    ui::GetObject(font, sizeof logFont, &logFont);
    mPlainFont.CreateFontIndirect(&logFont);
    logFont.lfUnderline = 1;
    mUnderlineFont.CreateFontIndirect(&logFont);
    // The fonts must exist before FitToText, which measures with the underlined one.
    FitToText();
    LoadHandCursor();
    SetUnderlineMode(kUnderlineHover);
    mToolTip.Create(this);
    ui::RECT client;
    GetClientRect(&client);
    // The tool covers the client rect as it is now, under kToolId, the id SetTarget updates.
    mToolTip.AddTool(this, mTarget, &client, kToolId);
    CStatic::PreSubclassWindow();
}

void CHyperLink::FitToText()
{
    if (m_hWnd == nullptr || !mFitToText) {
        return;
    }
    const ui::HWND parent = ui::GetParent(m_hWnd);
    ui::RECT window;
    GetWindowRect(&window);
    // Window and client corners are both brought into the parent's client coordinates, so the
    // border widths are plain differences.
    ui::POINT corners[2] = {{window.left, window.top}, {window.right, window.bottom}};
    ui::RECT client;
    GetClientRect(&client);
    ui::POINT clientCorners[2] = {{client.left, client.top}, {client.right, client.bottom}};
    for (ui::POINT& point : clientCorners) {
        ui::ClientToScreen(m_hWnd, &point);
    }
    for (ui::POINT* point : {&corners[0], &corners[1], &clientCorners[0], &clientCorners[1]}) {
        ui::ScreenToClient(parent, point);
    }
    ui::RECT w{corners[0].x, corners[0].y, corners[1].x, corners[1].y};
    const ui::RECT c{clientCorners[0].x, clientCorners[0].y, clientCorners[1].x, clientCorners[1].y};

    mfc::CString text;
    GetWindowText(text);
    ui::SIZE extent;
    {
        mfc::CClientDC dc(this);
        const ui::HGDIOBJ old = dc.SelectObject(&mUnderlineFont);
        extent = dc.GetTextExtent(text);
        dc.SelectObject(old);
    }
    const ui::DWORD style = GetStyle();
    // The needed size is the text extent plus the borders: a client inset of 2 at top and bottom
    // with text 13 high gives 17.
    const ui::LONG height = extent.cy + (c.top - w.top) + (w.bottom - c.bottom);
    if (style & ui::SS_CENTERIMAGE) {
        // With SS_CENTERIMAGE the height shrinks evenly about the centre: a 30-high window and
        // height 17 give by 6, leaving 18 high.
        const ui::LONG by = (w.Height() - height) / 2;
        w.top += by;
        w.bottom -= by;
    } else {
        w.bottom = w.top + height;
    }
    const ui::LONG width = extent.cx + (c.left - w.left) + (w.right - c.right);
    const ui::DWORD align = style & ui::SS_TYPEMASK;
    if (align == ui::SS_CENTER) {
        // Centred text shrinks both sides: width 100 and 60 needed give by 20, keeping 20 to 80.
        // Right-aligned keeps the right edge; any other style keeps the left.
        const ui::LONG by = (w.Width() - width) / 2;
        w.left += by;
        w.right -= by;
    } else if (align == ui::SS_RIGHT) {
        w.left = w.right - width;
    } else {
        w.right = w.left + width;
    }
    ui::SetWindowPos(m_hWnd, nullptr, w.left, w.top, w.Width(), w.Height(), ui::SWP_NOZORDER);
}

void CHyperLink::OnHoverTimer()
{
    ui::POINT cursor;
    const ui::DWORD position = ui::GetMessagePos();
    // The message position is split into signed 16-bit halves, so points left of or above the
    // primary screen stay negative.
    cursor.x = int16_t(ui::LOWORD(position));
    cursor.y = int16_t(ui::HIWORD(position));
    ui::ScreenToClient(m_hWnd, &cursor);
    ui::RECT client;
    GetClientRect(&client);
    // While the cursor is still inside, the hover state and timer carry on.
    if (client.Contains(cursor)) {
        return;
    }
    mOverControl = false;
    KillTimer(mTimerId);
    // Mode 1 keeps its underline; the other modes return to the plain font.
    if (mUnderline != 1) {
        SetFont(mPlainFont, ui::TRUE);
    }
    client.bottom += 10;
    ui::InvalidateRect(m_hWnd, &client, ui::TRUE);
}

ui::BOOL CHyperLink::PreTranslateMessage(ui::MSG* msg)
{
    if (mToolTip.m_hWnd != nullptr) {
        // Relaying gives the tooltip the mouse messages it needs to show itself.
        mToolTip.RelayEvent(msg);
    }
    return CStatic::PreTranslateMessage(msg);
}

ui::BOOL CHyperLink::DestroyWindow()
{
    KillTimer(mTimerId);
    return CStatic::DestroyWindow();
}

void CHyperLink::OnClicked()
{
    mOverControl = false;
    const intptr_t result = OpenLinkTarget(mTarget, ui::SW_SHOW);
    // Above 32 is success, which marks the link visited; any other result beeps and shows the
    // error text.
    if (result > 32) {
        SetVisitedState(true);
        return;
    }
    ui::MessageBeep(ui::MB_ICONEXCLAMATION);
    ShowOpenError(result);
}

} // namespace panel
