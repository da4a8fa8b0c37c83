#pragma once
// What the predefined controls share: their state, their notifications to
// the parent, and the colour question they ask it before they paint.

#include "platform/ui/ControlRecords.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/Painting.h"
#include "platform/ui/User.h"

#include <vector>

namespace ui {

// The control's own state, made at its first use.
template <typename State>
State& StateOf(HWND hwnd)
{
    static thread_local State gone;
    Window* window = CallerDesktop("control").Find(hwnd);
    if (window == nullptr) {
        gone = State{};
        return gone;
    }
    if (window->control == nullptr) {
        window->control = std::make_unique<State>();
    }
    return static_cast<State&>(*window->control);
}

inline void NotifyCommand(HWND hwnd, WORD code)
{
    const HWND parent = GetParent(hwnd);
    if (parent != nullptr) {
        SendMessage(parent, WM_COMMAND, MAKEWPARAM(WORD(GetDlgCtrlID(hwnd)), code), reinterpret_cast<LPARAM>(hwnd));
    }
}

inline LRESULT NotifyRecord(HWND hwnd, NMHDR& header, UINT code)
{
    header.hwndFrom = hwnd;
    header.idFrom = uintptr_t(GetDlgCtrlID(hwnd));
    header.code = code;
    const HWND parent = GetParent(hwnd);
    return parent == nullptr ? 0 : SendMessage(parent, WM_NOTIFY, header.idFrom, reinterpret_cast<LPARAM>(&header));
}

inline void NotifyScroll(HWND hwnd, bool vertical, WORD code, WORD position)
{
    const HWND parent = GetParent(hwnd);
    if (parent != nullptr) {
        SendMessage(parent, vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, position), reinterpret_cast<LPARAM>(hwnd));
    }
}

// The parent's brush for this control (WM_CTLCOLOR*), asked before painting.
inline LRESULT AskColours(HWND hwnd, UINT message, uintptr_t dc)
{
    const HWND parent = GetParent(hwnd);
    return parent == nullptr ? 0 : SendMessage(parent, message, dc, reinterpret_cast<LPARAM>(hwnd));
}

inline DWORD StyleOf(HWND hwnd)
{
    return DWORD(GetWindowLongPtr(hwnd, GWL_STYLE));
}

// Paints through the window's own painter (GDI), asking its colours first.
LRESULT PaintControl(HWND hwnd, UINT colourMessage);
// The strokes the controls' looks are made of.
void Outline(HDC dc, const RECT& rect, COLORREF colour);
void Stroke(HDC dc, const std::vector<POINT>& points, COLORREF colour);
void Arrow(HDC dc, const RECT& box, bool up);
// The looks drawn where the control's state is.
void PaintTabs(HWND hwnd, HDC dc, const RECT& client);
// The row of tabs above the frame of a tab control's display area.
RECT TabStripArea(const RECT& client);
void PaintSlider(HWND hwnd, HDC dc, const RECT& client);
// An arrow key in an up-down's buddy, when the up-down takes them
// (UDS_ARROWKEYS), steps it as its arrow does; whether one did.
bool StepFromBuddy(HWND buddy, bool up);

LRESULT StaticProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ButtonProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT ComboProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT SliderProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT UpDownProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT TabProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT TooltipProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT DialogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

} // namespace ui
