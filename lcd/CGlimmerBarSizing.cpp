// Sizing that keeps the grid's 55 : 4 shape, within the screen's width.
#include "lcd/CGlimmerBar.h"

#include "platform/ui/NonClient.h"
#include "platform/ui/SystemSettings.h"

namespace lcd {

LRESULT CGlimmerBar::OnBarSizing(WPARAM side, RECT& rect)
{
    RECT frame{};
    AdjustWindowRectEx(&frame, GetStyle(), FALSE, 0);
    const LONG frameW = frame.right - frame.left;
    const LONG frameH = frame.bottom - frame.top;
    const LONG screenW = GetSystemMetrics(SM_CXSCREEN);
    const LONG clientW = rect.Width() - frameW;
    const LONG clientH = rect.Height() - frameH;
    // Positive when the client is taller than 55 : 4 allows. A 550-wide client allows 40, so a
    // height of 60 gives excessH 20, and a side drag trims 10 from the top and 10 from the bottom.
    const LONG excessH = clientH - clientW * 4 / 55;
    const LONG excessW = clientW - clientH * 55 / 4;
    // The window height whose client spans the screen's width, less the frame, at the 55 : 4
    // shape.
    const LONG maxWinH = (screenW - frameW) * 4 / 55 + frameH;
    const bool tooWide = rect.Width() > screenW;
    const bool tooHigh = rect.Height() > maxWinH;
    // A side drag fixes the other dimension from the ratio, and a corner drag moves only the top
    // or bottom edge. Once the screen limit is passed, width and height are set to screenW and
    // maxWinH.
    switch (side) {
    case WMSZ_LEFT:
    case WMSZ_RIGHT:
        if (tooWide) {
            if (side == WMSZ_LEFT) {
                rect.left = rect.right - screenW;
            } else {
                rect.right = rect.left + screenW;
            }
            rect.bottom = rect.top + maxWinH;
        } else {
            rect.top += excessH / 2;
            rect.bottom -= excessH / 2;
        }
        break;
    case WMSZ_TOP:
    case WMSZ_BOTTOM:
        if (tooHigh) {
            if (side == WMSZ_TOP) {
                rect.top = rect.bottom - maxWinH;
            } else {
                rect.bottom = rect.top + maxWinH;
            }
            rect.right = rect.left + screenW;
        } else {
            rect.left += excessW / 2;
            rect.right -= excessW / 2;
        }
        break;
    case WMSZ_TOPLEFT:
    case WMSZ_TOPRIGHT:
        if (tooWide) {
            if (side == WMSZ_TOPLEFT) {
                rect.left = rect.right - screenW;
            } else {
                rect.right = rect.left + screenW;
            }
            rect.top = rect.bottom - maxWinH;
        } else {
            rect.top += excessH;
        }
        break;
    case WMSZ_BOTTOMLEFT:
    case WMSZ_BOTTOMRIGHT:
        if (tooWide) {
            if (side == WMSZ_BOTTOMLEFT) {
                rect.left = rect.right - screenW;
            } else {
                rect.right = rect.left + screenW;
            }
            rect.bottom = rect.top + maxWinH;
        } else {
            rect.bottom -= excessH;
        }
        break;
    default:
        break;
    }
    // TRUE tells the system that the rectangle was changed.
    return TRUE;
}

} // namespace lcd
