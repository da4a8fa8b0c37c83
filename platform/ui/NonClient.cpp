/*
 * Frame geometry for windows: AdjustWindowRectEx widens a client rectangle by the frame FrameOf
 * gives for a style, and DefaultHitTest sorts a screen point against the window's outer, client
 * and close-box rectangles from the Desktop. The hit test falls through in a fixed order: client,
 * close box, caption band, plain border for a non-sizing frame, then the sizing corners and sides.
 */
#include "platform/ui/NonClient.h"

#include "platform/ui/Desktop.h"
#include "platform/ui/FrameMetrics.h"

namespace ui {

// The menu flag is ignored, so only the style and extended style choose the frame. A null
// rectangle answers FALSE and nothing changes.
BOOL AdjustWindowRectEx(RECT* rect, DWORD style, BOOL, DWORD exStyle)
{
    if (rect == nullptr) {
        return FALSE;
    }
    const Frame frame = FrameOf(style, exStyle);
    rect->left -= frame.left;
    rect->top -= frame.top;
    rect->right += frame.right;
    rect->bottom += frame.bottom;
    return TRUE;
}

LRESULT DefaultHitTest(const Desktop& desktop, const Window& window, POINT point)
{
    const RECT outer = desktop.ScreenRect(window);
    if (!outer.Contains(point)) {
        return HTNOWHERE;
    }
    const RECT client = desktop.ClientScreenRect(window);
    if (client.Contains(point)) {
        return HTCLIENT;
    }
    const Frame frame = FrameOf(window.style, window.exStyle);
    const RECT close = CloseBoxOf(window.style, window.exStyle, outer.Width());
    // CloseBoxOf measures from the window's top-left corner, so the point is made window-relative
    // first: with outer.left at 100, a screen x of 390 is tested as x 290.
    if (close.Width() > 0 && close.Contains(POINT{point.x - outer.left, point.y - outer.top})) {
        return HTCLOSE;
    }
    // Inside the borders and above the client: the caption.
    if (point.x >= outer.left + frame.left && point.x < outer.right - frame.right && point.y >= outer.top + frame.left &&
        point.y < client.top) {
        return HTCAPTION;
    }
    if (!(window.style & WS_THICKFRAME)) {
        return HTBORDER;
    }
    // Corners reach along each side as far as a caption is high.
    const bool left = point.x < outer.left + frame.left;
    const bool right = point.x >= outer.right - frame.right;
    const bool top = point.y < outer.top + frame.left;
    const bool bottom = point.y >= outer.bottom - frame.bottom;
    const bool nearLeft = point.x < outer.left + kCaptionHeight;
    const bool nearRight = point.x >= outer.right - kCaptionHeight;
    const bool nearTop = point.y < outer.top + kCaptionHeight;
    const bool nearBottom = point.y >= outer.bottom - kCaptionHeight;
    // Corners are tested before sides, so a point on the top border within a caption height of the
    // left edge answers HTTOPLEFT, not HTTOP.
    if ((top && nearLeft) || (left && nearTop)) {
        return HTTOPLEFT;
    }
    if ((top && nearRight) || (right && nearTop)) {
        return HTTOPRIGHT;
    }
    if ((bottom && nearLeft) || (left && nearBottom)) {
        return HTBOTTOMLEFT;
    }
    if ((bottom && nearRight) || (right && nearBottom)) {
        return HTBOTTOMRIGHT;
    }
    if (left) {
        return HTLEFT;
    }
    if (right) {
        return HTRIGHT;
    }
    if (top) {
        return HTTOP;
    }
    return HTBOTTOM;
}

} // namespace ui
