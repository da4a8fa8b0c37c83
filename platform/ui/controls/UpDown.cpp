// The up-down control. Up moves toward the upper bound, which may lie below
// the lower one; with the buddy-text style the position is read from the
// buddy first and written back after. The parent may veto a step.
#include "platform/ui/controls/ControlSupport.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace ui {

namespace {

// With these defaults upper lies below lower, so a step up lowers the position.
struct UpDownState : ControlState {
    int32_t lower = 100;
    int32_t upper = 0;
    int32_t position = 0;
    HWND buddy = nullptr;
};

// The bounds may come in either order. With lower 100 and upper 0, 120 clamps to 100 and -5 clamps
// to 0. The int64 input lets position plus delta be computed without overflow.
int32_t Clamp(const UpDownState& state, int64_t value)
{
    return int32_t(std::clamp<int64_t>(value, std::min(state.lower, state.upper), std::max(state.lower, state.upper)));
}

// Leading spaces, a sign, digits (saturating); the rest is ignored. No digit
// answers nothing.
std::optional<int32_t> ReadNumber(const std::string& text)
{
    // " -42abc" gives -42, and "abc" or "-" gives nothing.
    size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) {
        ++i;
    }
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) {
        return std::nullopt;
    }
    int64_t value = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        // The digits build up to at most INT32_MAX + 1. That lets "-2147483648" come out as
        // exactly INT32_MIN, while "99999999999" clamps to INT32_MAX.
        value = std::min<int64_t>(value * 10 + (text[i] - '0'), int64_t(std::numeric_limits<int32_t>::max()) + 1);
    }
    value = negative ? -value : value;
    return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

bool BuddyInt(HWND hwnd)
{
    return (StyleOf(hwnd) & UDS_SETBUDDYINT) != 0;
}

void ReadBuddy(HWND hwnd, UpDownState& state)
{
    // The buddy is read only with UDS_SETBUDDYINT and a live buddy window.
    if (!BuddyInt(hwnd) || state.buddy == nullptr || !IsWindow(state.buddy)) {
        return;
    }
    char text[64];
    GetWindowText(state.buddy, text, sizeof text);
    // Text with no leading number leaves the position as it was.
    if (std::optional<int32_t> number = ReadNumber(text)) {
        state.position = *number;
    }
}

void WriteBuddy(HWND hwnd, const UpDownState& state)
{
    if (BuddyInt(hwnd) && state.buddy != nullptr && IsWindow(state.buddy)) {
        SetWindowText(state.buddy, std::to_string(state.position).c_str());
    }
}

void Step(HWND hwnd, bool up)
{
    UpDownState& state = StateOf<UpDownState>(hwnd);
    // The buddy is read into a copy, so a vetoed step leaves the stored position untouched.
    UpDownState read = state;
    ReadBuddy(hwnd, read);
    // The direction follows the range order. With lower 0, upper 10 and position 10, a step up
    // gives delta +1, and the clamp keeps next at 10.
    const int32_t toward = state.upper >= state.lower ? 1 : -1;
    NMUPDOWN change;
    change.iPos = read.position;
    change.iDelta = up ? toward : -toward;
    // next is fixed from the range before the parent is told, so a range the parent changes during
    // UDN_DELTAPOS does not affect this step.
    const int32_t next = Clamp(state, int64_t(read.position) + change.iDelta);
    // The parent sees the old position and the delta. A nonzero answer vetoes the step.
    if (NotifyRecord(hwnd, change.hdr, UDN_DELTAPOS) != 0) {
        return;
    }
    // The state is looked up again after the parent's handler has run, rather than reusing the
    // earlier reference.
    UpDownState& after = StateOf<UpDownState>(hwnd);
    after.position = next;
    WriteBuddy(hwnd, after);
    // The scroll notification carries only the low 16 bits of the new position.
    NotifyScroll(hwnd, true, SB_THUMBPOSITION, WORD(next));
}

bool IsUpDown(HWND hwnd)
{
    Window* window = CallerDesktop("up-down").Find(hwnd);
    return window != nullptr && window->windowClass != nullptr && window->windowClass->proc == UpDownProc;
}

} // namespace

// Scans the buddy's siblings for the first up-down with UDS_ARROWKEYS bound to this buddy. It
// returns whether one took the step.
bool StepFromBuddy(HWND buddy, bool up)
{
    for (HWND sibling = GetWindow(GetParent(buddy), GW_CHILD); sibling != nullptr; sibling = GetWindow(sibling, GW_HWNDNEXT)) {
        // IsUpDown is checked first, so StateOf is only asked for an up-down's state.
        if (IsUpDown(sibling) && (StyleOf(sibling) & UDS_ARROWKEYS) && StateOf<UpDownState>(sibling).buddy == buddy) {
            Step(sibling, up);
            return true;
        }
    }
    return false;
}

LRESULT UpDownProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    UpDownState& state = StateOf<UpDownState>(hwnd);
    switch (message) {
    case WM_CREATE:
        if (StyleOf(hwnd) & UDS_AUTOBUDDY) {
            // The buddy is the window just before this one in z-order at creation.
            state.buddy = GetWindow(hwnd, GW_HWNDPREV);
        }
        return 0;
    case UDM_SETRANGE:
        // The low word holds upper and the high word holds lower, each sign-extended from 16 bits.
        // For example, lParam 0x0064FFFF gives upper -1 and lower 100.
        state.upper = int16_t(LOWORD(uintptr_t(lParam)));
        state.lower = int16_t(HIWORD(uintptr_t(lParam)));
        return 0;
    case UDM_GETRANGE:
        return MAKELPARAM(WORD(state.upper), WORD(state.lower));
    case UDM_SETRANGE32:
        // In the 32-bit form wParam carries lower and lParam carries upper.
        state.lower = int32_t(intptr_t(wParam));
        state.upper = int32_t(lParam);
        return 0;
    case UDM_GETRANGE32:
        if (wParam != 0) {
            *reinterpret_cast<int32_t*>(wParam) = state.lower;
        }
        if (lParam != 0) {
            *reinterpret_cast<int32_t*>(lParam) = state.upper;
        }
        return 0;
    case UDM_SETPOS:
    case UDM_SETPOS32: {
        const int32_t previous = state.position;
        // UDM_SETPOS takes the low 16 bits sign-extended, while UDM_SETPOS32 takes all 32 bits.
        // Both clamp the value, write it back to the buddy and return the old position.
        state.position = Clamp(state, message == UDM_SETPOS ? int16_t(LOWORD(uintptr_t(lParam))) : int32_t(lParam));
        WriteBuddy(hwnd, state);
        return previous;
    }
    case UDM_GETPOS:
        ReadBuddy(hwnd, state);
        // The position is refreshed from the buddy first, then returned in the low word, cut to 16
        // bits, with the high word 0.
        return MAKELPARAM(WORD(state.position), 0);
    case UDM_GETPOS32:
        ReadBuddy(hwnd, state);
        if (lParam != 0) {
            *reinterpret_cast<BOOL*>(lParam) = FALSE;
        }
        return state.position;
    case UDM_SETBUDDY: {
        const HWND previous = state.buddy;
        // The new buddy is stored without any check.
        state.buddy = reinterpret_cast<HWND>(wParam);
        return reinterpret_cast<LRESULT>(previous);
    }
    case UDM_GETBUDDY:
        return reinterpret_cast<LRESULT>(state.buddy);
    case WM_STANDIN_ARROW:
        Step(hwnd, wParam != 0);
        return 0;
    case WM_LBUTTONDOWN: {
        // The upper half steps up; the control never takes the focus.
        RECT client;
        GetClientRect(hwnd, &client);
        // With a client bottom of 20, y 9 steps up and y 10 steps down.
        Step(hwnd, GET_Y_LPARAM(lParam) < client.bottom / 2);
        return 0;
    }
    case WM_PAINT:
        return PaintControl(hwnd, WM_CTLCOLORSTATIC);
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace ui
