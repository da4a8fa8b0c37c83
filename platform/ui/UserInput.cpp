/*
 * Drives the desktop the way a user would. Each act first asks Unreachable whether the target
 * exists, is visible and enabled up its parent chain, has area, and is the window found at the
 * point. It then moves the cursor with MoveTo and delivers mouse, key or control messages. Post
 * settles the desktop after every message, so each step sees what the last one did. That is also
 * why acts check Find again after a post: a handler may have destroyed the window. Non-client
 * messages carry screen points, client messages carry points relative to the client area.
 */
#include "platform/ui/UserInput.h"

#include "platform/ui/Messages.h"
#include "platform/ui/FrameMetrics.h"
#include "platform/ui/NonClient.h"
#include "platform/ui/SystemSettings.h"
#include "platform/ui/controls/Utf8.h"

namespace ui {

POINT UserInput::Centre(HWND target)
{
    // Find's result is dereferenced unchecked, so the window must exist. The centre uses integer
    // halves: a screen rect from 100,50 to 301,150 gives 200,100.
    const RECT rect = mDesktop.ScreenRect(*mDesktop.Find(target));
    return POINT{rect.left + rect.Width() / 2, rect.top + rect.Height() / 2};
}

void UserInput::Post(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    mDesktop.Post(hwnd, message, wParam, lParam);
    // Settling after each post lets the next step see every effect of this message, including
    // windows it created or destroyed.
    mDesktop.Settle();
}

std::string UserInput::Unreachable(HWND target)
{
    Window* window = mDesktop.Find(target);
    // A missing window gets a zero point only so the overload can answer "no such window".
    return Unreachable(target, window == nullptr ? POINT{} : Centre(target));
}

std::string UserInput::Unreachable(HWND target, POINT point)
{
    Window* window = mDesktop.Find(target);
    if (window == nullptr) {
        return "no such window";
    }
    // Walks from the window itself up to its top-level ancestor. At each level, hidden is reported
    // before disabled, and the first failing level decides the answer.
    for (Window* up = window; up != nullptr; up = up->parent) {
        if (!up->Visible()) {
            return up == window ? "the window is hidden" : "a parent of the window is hidden";
        }
        if (!up->Enabled()) {
            return up == window ? "the window is disabled" : "a parent of the window is disabled";
        }
    }
    const RECT rect = mDesktop.ScreenRect(*window);
    if (rect.Width() <= 0 || rect.Height() <= 0) {
        return "the window has no area";
    }
    // Any other handle found at the point, whatever it is, counts as covering the target.
    const HWND hit = mDesktop.WindowFromPoint(point);
    if (hit != target) {
        return "the window is covered";
    }
    return {};
}

std::string UserInput::MoveTo(POINT screen)
{
    // With the mouse captured, the captured window gets the move as a client move, with no hit
    // test and no WM_SETCURSOR.
    mDesktop.SetCursorPos(screen);
    const HWND capture = mDesktop.Capture();
    const HWND hit = capture != nullptr ? capture : mDesktop.WindowFromPoint(screen);
    if (hit == nullptr) {
        return "nothing under the point";
    }
    LRESULT area = HTCLIENT;
    if (capture == nullptr) {
        // Coordinates are packed as 16-bit words, so a negative screen coordinate travels in two's
        // complement.
        area = mDesktop.Send(hit, WM_NCHITTEST, 0, MAKELPARAM(WORD(screen.x), WORD(screen.y)));
        // The hit test may destroy the window; the cursor has already moved, so this is not
        // reported as a failure.
        if (mDesktop.Find(hit) == nullptr) {
            return {};
        }
        mDesktop.Send(hit, WM_SETCURSOR, reinterpret_cast<WPARAM>(hit), MAKELPARAM(WORD(area), WORD(WM_MOUSEMOVE)));
    }
    Window* window = mDesktop.Find(hit);
    if (window == nullptr) {
        return {};
    }
    // Outside the client area the move carries the hit code and screen coordinates.
    if (area != HTCLIENT) {
        Post(hit, WM_NCMOUSEMOVE, WPARAM(area), MAKELPARAM(WORD(screen.x), WORD(screen.y)));
        return {};
    }
    const RECT client = mDesktop.ClientScreenRect(*window);
    // Client moves are relative to the client origin: screen 250,120 with the client at 200,100
    // posts 50,20.
    Post(hit, WM_MOUSEMOVE, 0, MAKELPARAM(WORD(screen.x - client.left), WORD(screen.y - client.top)));
    return {};
}

std::string UserInput::DragFrame(HWND target, POINT grab, std::vector<POINT> path, uint32_t stepMilliseconds)
{
    if (std::string why = Unreachable(target, grab); !why.empty()) {
        return why;
    }
    // Find cannot be null here because Unreachable has just succeeded.
    if (mDesktop.Find(target)->parent != nullptr) {
        return "only a top-level window is dragged by its frame";
    }
    MoveTo(grab);
    if (mDesktop.Find(target) == nullptr) {
        return "the window is gone";
    }
    // The primary button is down from the press to the release.
    SystemSettings& settings = mDesktop.Settings();
    // A reference to the flag for whichever button is primary, so the release below clears the
    // same flag that was set.
    bool& button = settings.swapButtons ? settings.rightDown : settings.leftDown;
    button = true;
    // This second hit test, made with the button down, decides whether the frame drags.
    const LRESULT area = mDesktop.Send(target, WM_NCHITTEST, 0, MAKELPARAM(WORD(grab.x), WORD(grab.y)));
    std::string why;
    // A drag runs only for the caption or a sizing code from HTLEFT to HTBOTTOMRIGHT.
    if (area == HTCAPTION || (area >= HTLEFT && area <= HTBOTTOMRIGHT)) {
        // The count of drag records is taken before the press, so `finished` looks only at the
        // record this drag adds.
        const size_t drags = mDesktop.Records().drags.size();
        const size_t steps = path.size();
        // The script is queued before the press so the move or size loop finds it when it starts.
        mDesktop.Records().dragScripts.push_back(DragScript{std::move(path), stepMilliseconds});
        Post(target, WM_NCLBUTTONDOWN, WPARAM(area), MAKELPARAM(WORD(grab.x), WORD(grab.y)));
        const auto finished = [&] {
            const auto& drags_ = mDesktop.Records().drags;
            return drags_.size() > drags && drags_[drags].finished;
        };
        // Allows each step plus one extra a second beyond its own time: 3 points at 20 ms give 4 ×
        // 1020 = 4080 ms.
        mDesktop.RunUntil(finished, uint32_t((steps + 1) * (stepMilliseconds + 1000)));
        if (!finished()) {
            why = "the window ran no move or size loop";
            // The unused script is dropped so a later drag does not pick it up.
            mDesktop.Records().dragScripts.clear();
        }
    } else {
        why = area == HTCLIENT ? "the point is in the client area" : "the frame there neither moves nor sizes the window";
    }
    // The button is released on every path after the press, success or failure.
    button = false;
    mDesktop.Settle();
    return why;
}

std::string UserInput::MoveToClientPoint(HWND target, POINT point, POINT& screen)
{
    Window* window = mDesktop.Find(target);
    if (window == nullptr) {
        return "no such window";
    }
    const RECT client = mDesktop.ClientScreenRect(*window);
    // `screen` is filled before the reachability check, so the caller gets it even when the check
    // fails.
    screen = POINT{client.left + point.x, client.top + point.y};
    if (std::string why = Unreachable(target, screen); !why.empty()) {
        return why;
    }
    MoveTo(screen);
    return {};
}

std::string UserInput::RightClick(HWND target, POINT point)
{
    POINT screen{};
    if (std::string why = MoveToClientPoint(target, point, screen); !why.empty()) {
        return why;
    }
    // The move may have destroyed the target; that is not reported as a failure.
    if (mDesktop.Find(target) == nullptr) {
        return {};
    }
    // 0x0002 is MK_RBUTTON. Both messages reuse the caller's client point, and the release goes to
    // the target rather than to any capture holder.
    Post(target, WM_RBUTTONDOWN, 0x0002, MAKELPARAM(WORD(point.x), WORD(point.y)));
    if (mDesktop.Find(target) != nullptr) {
        Post(target, WM_RBUTTONUP, 0, MAKELPARAM(WORD(point.x), WORD(point.y)));
    }
    return {};
}

std::string UserInput::Click(HWND target)
{
    if (std::string why = Unreachable(target); !why.empty()) {
        return why;
    }
    // Centre is the middle of the outer rect, expressed here in client coordinates: client at
    // 200,100 and centre 250,130 give 50,30.
    const RECT client = mDesktop.ClientScreenRect(*mDesktop.Find(target));
    const POINT centre = Centre(target);
    return ClickAt(target, POINT{centre.x - client.left, centre.y - client.top});
}

std::string UserInput::ClickAt(HWND target, POINT point)
{
    POINT screen{};
    if (std::string why = MoveToClientPoint(target, point, screen); !why.empty()) {
        return why;
    }
    if (mDesktop.Find(target) == nullptr) {
        return {};
    }
    // 0x0001 is MK_LBUTTON.
    Post(target, WM_LBUTTONDOWN, 0x0001, MAKELPARAM(WORD(point.x), WORD(point.y)));
    // A pressed button captures the mouse: the release goes to it.
    const HWND up = mDesktop.Capture() != nullptr ? mDesktop.Capture() : mDesktop.WindowFromPoint(screen);
    // If no window is found at the point, no release is posted. The release's coordinates are
    // relative to the client area of whichever window gets it.
    if (Window* window = mDesktop.Find(up)) {
        const RECT upClient = mDesktop.ClientScreenRect(*window);
        Post(up, WM_LBUTTONUP, 0, MAKELPARAM(WORD(screen.x - upClient.left), WORD(screen.y - upClient.top)));
    }
    return {};
}

std::string UserInput::Key(int32_t virtualKey, bool shift)
{
    const HWND focus = mDesktop.Focus();
    if (focus == nullptr) {
        return "no window has the focus";
    }
    // Shift is held only while the press and release are handled; both key flags are cleared
    // afterwards.
    mDesktop.SetKeys(shift, false);
    Post(focus, WM_KEYDOWN, WPARAM(virtualKey), 1);
    if (mDesktop.Find(focus) != nullptr) {
        // A repeat count of 1, with the previous-state and transition bits set as for a key
        // release.
        Post(focus, WM_KEYUP, WPARAM(virtualKey), LPARAM(0xC0000001));
    }
    mDesktop.SetKeys(false, false);
    return {};
}

std::string UserInput::Type(const std::string& text)
{
    // Each decoded code point goes as a single WM_CHAR. The focus is read again before each one,
    // since a character may move it. A failure partway leaves the earlier characters delivered.
    for (const char32_t code : DecodeUtf8(text)) {
        const HWND focus = mDesktop.Focus();
        if (focus == nullptr) {
            return "no window has the focus";
        }
        Post(focus, WM_CHAR, WPARAM(code), 1);
    }
    return {};
}

std::string UserInput::Paste(const std::string& text)
{
    const HWND focus = mDesktop.Focus();
    if (focus == nullptr) {
        return "no window has the focus";
    }
    // The desktop clipboard is overwritten, and WM_PASTE is sent synchronously to the focus.
    mDesktop.Clipboard() = text;
    mDesktop.Send(focus, WM_PASTE, 0, 0);
    mDesktop.Settle();
    return {};
}

std::string UserInput::Choose(HWND control, int32_t index)
{
    Window* window = mDesktop.Find(control);
    RECT item{};
    // For a tab control whose item rect is known, reachability is tested at that tab's centre. Any
    // other control is tested at its own centre.
    if (window != nullptr && window->windowClass->name == "SysTabControl32" &&
        mDesktop.Send(control, TCM_GETITEMRECT, WPARAM(intptr_t(index)), reinterpret_cast<LPARAM>(&item)) != 0) {
        // A tab is chosen by its own tab, which may lie outside what covers the control.
        const RECT client = mDesktop.ClientScreenRect(*window);
        // With the client at 200,100 and a tab at 10,0 to 70,20, the point is 240,110.
        const POINT point{client.left + item.left + item.Width() / 2, client.top + item.top + item.Height() / 2};
        if (std::string why = Unreachable(control, point); !why.empty()) {
            return why;
        }
    } else if (std::string why = Unreachable(control); !why.empty()) {
        return why;
    }
    // The choice arrives as a single WM_STANDIN_CHOOSE with the index; the mouse does not move.
    Post(control, WM_STANDIN_CHOOSE, WPARAM(intptr_t(index)), 0);
    return {};
}

std::string UserInput::Drag(HWND slider, int32_t position)
{
    if (std::string why = Unreachable(slider); !why.empty()) {
        return why;
    }
    Post(slider, WM_STANDIN_DRAG, WPARAM(intptr_t(position)), 0);
    return {};
}

std::string UserInput::Arrow(HWND upDown, bool up)
{
    if (std::string why = Unreachable(upDown); !why.empty()) {
        return why;
    }
    // wParam is 1 for the up arrow and 0 for the down arrow.
    Post(upDown, WM_STANDIN_ARROW, up ? 1 : 0, 0);
    return {};
}

std::string UserInput::Close(HWND window, bool shift)
{
    Window* record = mDesktop.Find(window);
    if (record == nullptr) {
        return "no such window";
    }
    if (record->parent != nullptr) {
        return "only a top-level window has a close box";
    }
    const RECT outer = mDesktop.ScreenRect(*record);
    // The box is relative to the window's outer rect, so it is offset by that rect's origin below.
    const RECT box = CloseBoxOf(record->style, record->exStyle, outer.Width());
    if (box.Width() <= 0) {
        return "the window has no close box";
    }
    const POINT point{outer.left + box.left + box.Width() / 2, outer.top + box.top + box.Height() / 2};
    if (std::string why = Unreachable(window, point); !why.empty()) {
        return why;
    }
    MoveTo(point);
    if (mDesktop.Find(window) == nullptr) {
        return {};
    }
    const LRESULT area = mDesktop.Send(window, WM_NCHITTEST, 0, MAKELPARAM(WORD(point.x), WORD(point.y)));
    // The window's own hit test must agree that the close box is at the point.
    if (area != HTCLOSE) {
        return "the window's hit test answers no close box there";
    }
    // Shift is held only while the non-client press is posted and settled.
    mDesktop.SetKeys(shift, false);
    Post(window, WM_NCLBUTTONDOWN, WPARAM(area), MAKELPARAM(WORD(point.x), WORD(point.y)));
    mDesktop.SetKeys(false, false);
    return {};
}

} // namespace ui
