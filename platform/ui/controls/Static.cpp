// Static text and pictures; with SS_NOTIFY they answer clicks.
#include "platform/ui/controls/ControlSupport.h"

namespace ui {

namespace {
// image is only kept and handed back here; pressed records a button-down that a later button-up
// must match.
struct StaticState : ControlState {
    HANDLE image = nullptr;
    bool pressed = false;
};
} // namespace

LRESULT StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_NCHITTEST:
        // Without SS_NOTIFY the control reports itself transparent to hit testing, so clicks go to
        // the window beneath.
        return (StyleOf(hwnd) & SS_NOTIFY) ? HTCLIENT : HTTRANSPARENT;
    case WM_GETDLGCODE:
        return DLGC_STATIC;
    case STM_SETIMAGE: {
        StaticState& state = StateOf<StaticState>(hwnd);
        HANDLE previous = state.image;
        state.image = reinterpret_cast<HANDLE>(lParam);
        InvalidateRect(hwnd, nullptr, TRUE);
        // Hands back the image it replaced.
        return reinterpret_cast<LRESULT>(previous);
    }
    case STM_GETIMAGE:
        return reinterpret_cast<LRESULT>(StateOf<StaticState>(hwnd).image);
    case WM_LBUTTONDOWN:
        StateOf<StaticState>(hwnd).pressed = true;
        return 0;
    case WM_LBUTTONUP:
        // STN_CLICKED needs both the press and the release on the control and SS_NOTIFY; without
        // the style, pressed stays set.
        if (StateOf<StaticState>(hwnd).pressed && (StyleOf(hwnd) & SS_NOTIFY)) {
            StateOf<StaticState>(hwnd).pressed = false;
            NotifyCommand(hwnd, STN_CLICKED);
        }
        return 0;
    case WM_PAINT:
        return PaintControl(hwnd, WM_CTLCOLORSTATIC);
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace ui
