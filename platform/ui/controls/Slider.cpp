// The slider (trackbar). A drag sends a thumb-track per new position, set
// before it is sent, then thumb-position and end-track.
#include "platform/ui/Gdi.h"
#include "platform/ui/controls/ControlSupport.h"

#include <algorithm>
#include <vector>

namespace ui {

namespace {

// Every setter runs the position through Clamp; ticks is the auto-tick step, and page is only
// stored and handed back by TBM_SETPAGESIZE.
struct SliderState : ControlState {
    int32_t minimum = 0;
    int32_t maximum = 100;
    int32_t position = 0;
    int32_t page = 20;
    int32_t ticks = 1;
    // Ticks set one by one, besides the first and last.
    std::vector<int32_t> marks;
};

int32_t Clamp(const SliderState& state, int32_t value)
{
    // The upper bound max(minimum, maximum) keeps std::clamp's low-not-above-high rule when the
    // range is inverted; with minimum 10 and maximum 5 every value becomes 10.
    return std::clamp(value, state.minimum, std::max(state.minimum, state.maximum));
}

bool Vertical(HWND hwnd)
{
    return (StyleOf(hwnd) & TBS_VERT) != 0;
}

void Drag(HWND hwnd, int32_t target)
{
    SetFocus(hwnd);
    SliderState& state = StateOf<SliderState>(hwnd);
    target = Clamp(state, target);
    // Steps one unit at a time, setting and repainting before each TB_THUMBTRACK, so a parent
    // reading TBM_GETPOS sees the sent value; from 3 to 6 the tracks carry 4, 5 and 6.
    while (state.position != target) {
        state.position += state.position < target ? 1 : -1;
        InvalidateRect(hwnd, nullptr, TRUE);
        // The position travels as a WORD, so values outside 0..65535 arrive wrapped.
        NotifyScroll(hwnd, Vertical(hwnd), TB_THUMBTRACK, WORD(state.position));
    }
    // Sent even when the target equals the position and no track message went out.
    NotifyScroll(hwnd, Vertical(hwnd), TB_THUMBPOSITION, WORD(state.position));
    NotifyScroll(hwnd, Vertical(hwnd), TB_ENDTRACK, 0);
}

} // namespace

// The channel and the thumb; without TBS_NOTICKS the ticks beside the
// channel at both ends and at each mark, and with TBS_AUTOTICKS at every
// step of the tick frequency.
void PaintSlider(HWND hwnd, HDC dc, const RECT& client)
{
    const SliderState& state = StateOf<SliderState>(hwnd);
    const DWORD style = StyleOf(hwnd);
    const bool vertical = (style & TBS_VERT) != 0;
    // Span left after a 6-pixel margin at each end.
    const LONG length = (vertical ? client.Height() : client.Width()) - 12;
    const auto offset = [&](int32_t value) {
        // Maps a value linearly onto the span: width 112 gives length 100, so with range 0..100
        // the value 25 lands at 6 + 25 = 31; an empty range puts everything at 6.
        return 6 + (state.maximum > state.minimum ? LONG((value - state.minimum) * length / (state.maximum - state.minimum)) : 0);
    };
    const LONG middle = (vertical ? client.Width() : client.Height()) / 2;
    if (GetFocus() == hwnd) {
        DrawFocusRect(dc, &client);
    }
    const auto along = [&](LONG at, LONG across) { return vertical ? POINT{across, at} : POINT{at, across}; };
    Stroke(dc, {along(6, middle), along((vertical ? client.bottom : client.right) - 6, middle)}, RGB(0, 0, 0));
    const LONG at = offset(state.position);
    if (vertical) {
        // The thumb is 8 pixels along the channel and 16 across it, centred on the position.
        Rectangle(dc, middle - 8, at - 4, middle + 8, at + 4);
    } else {
        Rectangle(dc, at - 4, middle - 8, at + 4, middle + 8);
    }
    if (style & TBS_NOTICKS) {
        return;
    }
    // Both ends are always ticked, then each mark set by TBM_SETTIC.
    std::vector<int32_t> ticks{state.minimum, state.maximum};
    ticks.insert(ticks.end(), state.marks.begin(), state.marks.end());
    if ((style & TBS_AUTOTICKS) && state.ticks > 0) {
        // Auto ticks fall strictly inside the range: 0..100 with frequency 25 gives 25, 50 and 75.
        for (int32_t value = state.minimum + state.ticks; value < state.maximum; value += state.ticks) {
            ticks.push_back(value);
        }
    }
    // Below (or right of) the thumb, inside a short control's edge.
    const LONG across = std::min<LONG>(middle + 10, (vertical ? client.Width() : client.Height()) - 4);
    for (const int32_t value : ticks) {
        // Each tick is 3 pixels long.
        Stroke(dc, {along(offset(value), across), along(offset(value), across + 3)}, RGB(0, 0, 0));
    }
}

LRESULT SliderProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Fetched before the switch, so any message, even an unhandled one, makes the state.
    SliderState& state = StateOf<SliderState>(hwnd);
    switch (message) {
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
    case TBM_GETPOS:
        return state.position;
    case TBM_GETRANGEMIN:
        return state.minimum;
    case TBM_GETRANGEMAX:
        return state.maximum;
    case TBM_SETPOS:
        state.position = Clamp(state, int32_t(lParam));
        if (wParam) {
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    case TBM_SETRANGE:
        // Both words of lParam are read as signed 16-bit values.
        state.minimum = int16_t(LOWORD(uintptr_t(lParam)));
        state.maximum = int16_t(HIWORD(uintptr_t(lParam)));
        state.position = Clamp(state, state.position);
        return 0;
    case TBM_SETRANGEMIN:
        state.minimum = int32_t(lParam);
        state.position = Clamp(state, state.position);
        return 0;
    case TBM_SETRANGEMAX:
        state.maximum = int32_t(lParam);
        state.position = Clamp(state, state.position);
        return 0;
    case TBM_SETTICFREQ:
        state.ticks = int32_t(wParam);
        return 0;
    case TBM_SETTIC:
        // Marks outside the current range are refused; accepted ones stay even if the range later
        // shrinks.
        if (int32_t(lParam) < state.minimum || int32_t(lParam) > state.maximum) {
            return FALSE;
        }
        state.marks.push_back(int32_t(lParam));
        return TRUE;
    case TBM_CLEARTICS:
        state.marks.clear();
        if (wParam) {
            InvalidateRect(hwnd, nullptr, TRUE);
        }
        return 0;
    case TBM_GETNUMTICS:
        // The count is the marks plus both ends; auto ticks are left out.
        return LRESULT(state.marks.size() + 2);
    case TBM_SETPAGESIZE: {
        const int32_t previous = state.page;
        state.page = int32_t(lParam);
        return previous;
    }
    case WM_STANDIN_DRAG:
        Drag(hwnd, int32_t(intptr_t(wParam)));
        return 0;
    case WM_KEYDOWN: {
        const bool back = wParam == WPARAM(VK_LEFT) || wParam == WPARAM(VK_UP);
        const bool forth = wParam == WPARAM(VK_RIGHT) || wParam == WPARAM(VK_DOWN);
        if (back || forth) {
            // Left and Up go back one unit, Right and Down forward; at an end the position stays
            // but both notifications are still sent.
            state.position = Clamp(state, state.position + (back ? -1 : 1));
            InvalidateRect(hwnd, nullptr, TRUE);
            NotifyScroll(hwnd, Vertical(hwnd), back ? TB_LINEUP : TB_LINEDOWN, 0);
            NotifyScroll(hwnd, Vertical(hwnd), TB_ENDTRACK, 0);
        }
        return 0;
    }
    case WM_LBUTTONDOWN:
        SetFocus(hwnd);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // The look shows the focus.
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_PAINT:
        return PaintControl(hwnd, WM_CTLCOLORSTATIC);
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace ui
