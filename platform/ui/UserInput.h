#pragma once
// A test acting as the user: through hit testing, capture, focus and the
// dialog manager. Each act answers an empty string, or why it could not be
// done (a hidden, disabled or covered target), and runs the desktop until
// every UI thread waits again.

#include "platform/ui/Desktop.h"

#include <string>
#include <vector>

namespace ui {

class UserInput {
public:
    explicit UserInput(Desktop& desktop) : mDesktop(desktop) {}

    // The mouse to a screen point: a mouse move in the client area, a
    // non-client one elsewhere, as the window's hit test answers.
    std::string MoveTo(POINT screen);
    // The primary button pressed at a screen point of a top-level window,
    // the mouse dragged along `path` and released at its last point: where
    // the window's hit test answers its caption or a sizing border, the
    // system's move or size loop runs the drag (DragScript), timers firing
    // between the steps.
    std::string DragFrame(HWND window, POINT grab, std::vector<POINT> path, uint32_t stepMilliseconds = 20);
    // A right click at a point of the window's client area, which the
    // mouse must reach there; its default handling asks the window for its
    // context menu.
    std::string RightClick(HWND target, POINT client);
    // A left click at the window's centre, or at a point of its client area:
    // the window must be reachable where it is clicked.
    std::string Click(HWND target);
    std::string ClickAt(HWND target, POINT client);
    // A key to the focus, with or without Shift.
    std::string Key(int32_t virtualKey, bool shift = false);
    std::string Tab(bool shift = false) { return Key(0x09, shift); }
    std::string Enter() { return Key(0x0D); }
    std::string Escape() { return Key(0x1B); }
    // Characters to the focus, one message each.
    std::string Type(const std::string& text);
    // A paste into the focus: the text arrives without character messages.
    std::string Paste(const std::string& text);
    // A choice in a combo box or a tab control.
    std::string Choose(HWND control, int32_t index);
    // A slider's thumb dragged to a position.
    std::string Drag(HWND slider, int32_t position);
    // An up-down's arrow.
    std::string Arrow(HWND upDown, bool up);
    // A click on the close box of a top-level window, with or without Shift:
    // the window must answer its hit test there with the close box.
    std::string Close(HWND window, bool shift = false);

    // Why the target cannot take input now; empty when it can.
    std::string Unreachable(HWND target);
    std::string Unreachable(HWND target, POINT screen);

private:
    POINT Centre(HWND target);
    // The mouse to a point of the target's client area, unless the target
    // cannot take it there (why not); `screen` is the point on the screen.
    std::string MoveToClientPoint(HWND target, POINT point, POINT& screen);
    void Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    Desktop& mDesktop;
};

} // namespace ui
