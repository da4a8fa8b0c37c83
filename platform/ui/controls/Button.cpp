// Push buttons, check boxes, radio buttons and group boxes.
#include "platform/ui/controls/ControlSupport.h"

namespace ui {

namespace {

// `check` keeps whatever BM_SETCHECK last stored. `pressed` is true only between the button's own
// button-down and its release.
struct ButtonState : ControlState {
    WPARAM check = BST_UNCHECKED;
    bool pressed = false;
};

DWORD Kind(HWND hwnd)
{
    // Only the type bits of the style, so other style flags do not change the kind.
    return StyleOf(hwnd) & BS_TYPEMASK;
}

// An auto radio button unchecks the rest of its group: back to the nearest
// group style, up to the next one.
void UncheckGroup(HWND hwnd)
{
    const HWND parent = GetParent(hwnd);
    std::vector<HWND> siblings;
    // Siblings are gathered in the parent's child order, which is the order used for grouping.
    for (HWND child = GetWindow(parent, GW_CHILD); child != nullptr; child = GetWindow(child, GW_HWNDNEXT)) {
        siblings.push_back(child);
    }
    size_t self = 0;
    while (self < siblings.size() && siblings[self] != hwnd) {
        ++self;
    }
    size_t first = self;
    // Walks back to the nearest sibling with WS_GROUP, or to the first child. With A(group) B C
    // D(group) E and C clicked, the group is A, B, C.
    while (first > 0 && !(StyleOf(siblings[first]) & WS_GROUP)) {
        --first;
    }
    for (size_t i = first; i < siblings.size(); ++i) {
        if (i > first && (StyleOf(siblings[i]) & WS_GROUP)) {
            break;
        }
        // Only auto radio buttons are unchecked, through BM_SETCHECK, so they send no
        // notification.
        if (siblings[i] != hwnd && Kind(siblings[i]) == BS_AUTORADIOBUTTON) {
            SendMessage(siblings[i], BM_SETCHECK, BST_UNCHECKED, 0);
        }
    }
}

void Clicked(HWND hwnd)
{
    ButtonState& state = StateOf<ButtonState>(hwnd);
    switch (Kind(hwnd)) {
    case BS_AUTOCHECKBOX:
        state.check = state.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
        InvalidateRect(hwnd, nullptr, TRUE);
        break;
    case BS_AUTORADIOBUTTON:
        state.check = BST_CHECKED;
        UncheckGroup(hwnd);
        InvalidateRect(hwnd, nullptr, TRUE);
        break;
    default:
        break;
    }
    // BN_CLICKED goes out for every kind, push buttons included, after any check change.
    NotifyCommand(hwnd, BN_CLICKED);
}

} // namespace

LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_GETDLGCODE:
        switch (Kind(hwnd)) {
        case BS_DEFPUSHBUTTON:
            return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        case BS_PUSHBUTTON:
        case BS_USERBUTTON:
        case BS_OWNERDRAW:
            return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        case BS_RADIOBUTTON:
        case BS_AUTORADIOBUTTON:
            return DLGC_BUTTON | DLGC_RADIOBUTTON;
        case BS_GROUPBOX:
            return DLGC_STATIC;
        default:
            return DLGC_BUTTON;
        }
    case WM_NCHITTEST:
        // A group box is transparent to hit testing, so a click falls through to what lies beneath
        // it.
        return Kind(hwnd) == BS_GROUPBOX ? HTTRANSPARENT : HTCLIENT;
    case BM_GETCHECK:
        return LRESULT(StateOf<ButtonState>(hwnd).check);
    case BM_SETCHECK:
        // A change by code notifies nothing.
        StateOf<ButtonState>(hwnd).check = wParam;
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case BM_SETSTYLE:
        // Only the type bits are replaced; a nonzero lParam also repaints.
        SetWindowLongPtr(hwnd, GWL_STYLE, intptr_t((StyleOf(hwnd) & ~BS_TYPEMASK) | (DWORD(wParam) & BS_TYPEMASK)));
        if (lParam) {
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    case BM_CLICK:
        Clicked(hwnd);
        return 0;
    case WM_LBUTTONDOWN:
        // A group box never takes the focus or the capture.
        if (Kind(hwnd) != BS_GROUPBOX) {
            SetFocus(hwnd);
            SetCapture(hwnd);
            StateOf<ButtonState>(hwnd).pressed = true;
        }
        return 0;
    case WM_LBUTTONUP: {
        ButtonState& state = StateOf<ButtonState>(hwnd);
        // A release with no press of this button is ignored.
        if (!state.pressed) {
            return 0;
        }
        state.pressed = false;
        ReleaseCapture();
        RECT client;
        GetClientRect(hwnd, &client);
        // The click counts only if the release lands inside the client area, since the capture
        // sends it to this button even off it.
        if (client.Contains(POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)})) {
            Clicked(hwnd);
        }
        return 0;
    }
    case WM_KEYDOWN:
        // Space clicks on the key press itself, with no press-and-release pairing.
        if (wParam == ' ') {
            Clicked(hwnd);
        }
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // The look shows the focus.
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_ENABLE:
        // The text's colour shows the state.
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_PAINT:
        return PaintControl(hwnd, Kind(hwnd) == BS_GROUPBOX ? WM_CTLCOLORSTATIC : WM_CTLCOLORBTN);
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace ui
