// The system's modal move and size loop, driven by a drag script instead of
// the mouse: each step moves the cursor, proposes a rectangle, lets the
// window's handler change it, and places the window there.
#include "platform/ui/Desktop.h"

#include "platform/ui/FrameMetrics.h"
#include "platform/ui/Messages.h"
#include "platform/ui/NonClient.h"
#include "platform/ui/SystemSettings.h"

#include <algorithm>

namespace ui {

namespace {

bool DragsLeft(WPARAM side)
{
    return side == WMSZ_LEFT || side == WMSZ_TOPLEFT || side == WMSZ_BOTTOMLEFT;
}

bool DragsRight(WPARAM side)
{
    return side == WMSZ_RIGHT || side == WMSZ_TOPRIGHT || side == WMSZ_BOTTOMRIGHT;
}

bool DragsTop(WPARAM side)
{
    return side == WMSZ_TOP || side == WMSZ_TOPLEFT || side == WMSZ_TOPRIGHT;
}

bool DragsBottom(WPARAM side)
{
    return side == WMSZ_BOTTOM || side == WMSZ_BOTTOMLEFT || side == WMSZ_BOTTOMRIGHT;
}

// The rectangle with the dragged sides moved by the cursor's travel,
// kept within the track sizes by the dragged sides.
RECT Sized(RECT rect, WPARAM side, POINT travel, const MINMAXINFO& track)
{
    if (DragsLeft(side)) {
        rect.left = std::clamp(rect.left + travel.x, rect.right - track.ptMaxTrackSize.x, rect.right - track.ptMinTrackSize.x);
    }
    if (DragsRight(side)) {
        rect.right = std::clamp(rect.right + travel.x, rect.left + track.ptMinTrackSize.x, rect.left + track.ptMaxTrackSize.x);
    }
    if (DragsTop(side)) {
        rect.top = std::clamp(rect.top + travel.y, rect.bottom - track.ptMaxTrackSize.y, rect.bottom - track.ptMinTrackSize.y);
    }
    if (DragsBottom(side)) {
        rect.bottom = std::clamp(rect.bottom + travel.y, rect.top + track.ptMinTrackSize.y, rect.top + track.ptMaxTrackSize.y);
    }
    return rect;
}

} // namespace

void Desktop::PumpFor(ThreadQueue& queue, uint32_t milliseconds)
{
    const sim::Cycles until = Clock().Now() + sim::CyclesFromMilliseconds(milliseconds);
    for (;;) {
        DeliverSent(queue);
        MSG msg;
        while (TakeMessage(queue, msg, true)) {
            if (msg.message == WM_QUIT) {
                // The loop leaves the quit for the thread's own loop.
                PostQuitMessage(int(msg.wParam));
                return;
            }
            DispatchMessage(msg);
            DeliverSent(queue);
        }
        if (Clock().Now() >= until) {
            return;
        }
        mLockStep.Wait([&] { return HasInput(queue); }, until);
    }
}

void Desktop::MoveSizeLoop(HWND hwnd, WPARAM command)
{
    ThreadQueue& queue = CallerQueue("DefWindowProc");
    Window* window = Find(hwnd);
    if (window == nullptr || mRecords.dragScripts.empty()) {
        return;
    }
    const DragScript script = mRecords.dragScripts.front();
    mRecords.dragScripts.pop_front();
    const bool sizing = (command & 0xFFF0) == SC_SIZE;
    const WPARAM side = sizing ? (command & 0x000F) : 0;
    // Records may grow while the loop dispatches: the record is reached by index.
    const size_t index = mRecords.drags.size();
    mRecords.drags.push_back(DragRecord{hwnd, sizing, side, {}, {}, {}, false});

    const RECT start = ScreenRect(*window);
    const POINT grab = mCursor;
    const Frame frame = FrameOf(window->style, window->exStyle);
    MINMAXINFO track{};
    track.ptMinTrackSize = POINT{kMinTrackWidth, kMinTrackHeight};
    track.ptMaxTrackSize = POINT{kWidth + frame.left + frame.right, kHeight + frame.top + frame.bottom};
    SendMessage(hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<LPARAM>(&track));
    mRecords.drags[index].minTrack = track.ptMinTrackSize;
    mRecords.drags[index].maxTrack = track.ptMaxTrackSize;

    const bool fullWindows = Settings().dragFullWindows;
    SendMessage(hwnd, WM_ENTERSIZEMOVE, 0, 0);
    // Each step starts from what the handler answered last, so that a
    // handler's snapping carries on as the cursor travels.
    RECT last = start;
    POINT previous = grab;
    for (const POINT cursor : script.path) {
        PumpFor(queue, script.stepMilliseconds);
        if (Find(hwnd) == nullptr) {
            break;
        }
        mCursor = cursor;
        queue.messagePos = cursor;
        const POINT travel{cursor.x - previous.x, cursor.y - previous.y};
        previous = cursor;
        DragStep step;
        step.cursor = cursor;
        step.in = sizing ? Sized(last, side, travel, track)
                         : RECT{last.left + travel.x, last.top + travel.y, last.right + travel.x, last.bottom + travel.y};
        RECT rect = step.in;
        SendMessage(hwnd, sizing ? WM_SIZING : WM_MOVING, side, reinterpret_cast<LPARAM>(&rect));
        step.out = rect;
        mRecords.drags[index].steps.push_back(step);
        last = rect;
        // Without full-window dragging only an outline follows the cursor.
        if (fullWindows && Find(hwnd) != nullptr) {
            SetWindowPos(hwnd, nullptr, rect.left, rect.top, rect.Width(), rect.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    if (!fullWindows && Find(hwnd) != nullptr && !script.path.empty()) {
        SetWindowPos(hwnd, nullptr, last.left, last.top, last.Width(), last.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
    }
    if (Find(hwnd) != nullptr) {
        SendMessage(hwnd, WM_EXITSIZEMOVE, 0, 0);
    }
    mRecords.drags[index].finished = true;
}

} // namespace ui
