#pragma once
// The stand-in's own frame sizes: a caption bar, a border, a client edge.

#include "platform/ui/Messages.h"

namespace ui {

struct Frame {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
};

inline constexpr LONG kCaptionHeight = 20;

inline Frame FrameOf(DWORD style, DWORD exStyle)
{
    LONG border = 0;
    if (style & WS_THICKFRAME) {
        border = 4;
    } else if (style & WS_DLGFRAME) {
        border = 3;
    } else if (style & WS_BORDER) {
        border = 1;
    }
    if (exStyle & WS_EX_CLIENTEDGE) {
        border += 2;
    }
    Frame frame{border, border, border, border};
    if ((style & WS_CAPTION) == WS_CAPTION) {
        frame.top += kCaptionHeight;
    }
    return frame;
}

// The close box at the right end of a title bar with a system menu, in the
// window's own coordinates; empty without one.
inline RECT CloseBoxOf(DWORD style, DWORD exStyle, LONG outerWidth)
{
    if ((style & WS_CAPTION) != WS_CAPTION || !(style & WS_SYSMENU)) {
        return RECT{};
    }
    const Frame frame = FrameOf(style, exStyle);
    constexpr LONG kSide = kCaptionHeight - 4;
    const LONG right = outerWidth - frame.right - 2;
    return RECT{right - kSide, frame.left + 2, right, frame.left + 2 + kSide};
}

} // namespace ui
