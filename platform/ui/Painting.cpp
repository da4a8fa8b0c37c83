/*
 * Keeps each window's invalid and erase flags and turns them into paints. Invalidation marks a
 * window and its whole subtree. UpdateWindow sends WM_PAINT synchronously when the window is
 * invalid and it and every ancestor are visible. BeginPaint clears the flags and sends
 * WM_ERASEBKGND when an erase was asked for. The rectangle arguments are ignored, so every paint
 * covers the whole client area. Capture calls pass straight through to the caller's Desktop.
 */
#include "platform/ui/Painting.h"

#include "platform/ui/Desktop.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Messages.h"
#include "platform/ui/User.h"

namespace ui {

namespace {

void Invalidate(Window& window, bool erase)
{
    window.invalid = true;
    // Erase requests add up: once asked for, the erase stays pending until the window is validated
    // or painted.
    window.erase = window.erase || erase;
    for (Window* child : window.children) {
        Invalidate(*child, erase);
    }
}

bool ShownOnScreen(const Window* window)
{
    for (; window != nullptr; window = window->parent) {
        if (!window->Visible()) {
            return false;
        }
    }
    return true;
}

} // namespace

BOOL InvalidateRect(HWND hwnd, const RECT*, BOOL erase)
{
    Desktop& desktop = CallerDesktop("InvalidateRect");
    if (hwnd == nullptr) {
        // A null handle invalidates every top-level window and, through the recursion, all of
        // their children.
        for (HWND top : desktop.TopLevelWindows()) {
            Invalidate(*desktop.Find(top), erase != FALSE);
        }
        return TRUE;
    }
    Window* window = desktop.Find(hwnd);
    if (window == nullptr) {
        return FALSE;
    }
    Invalidate(*window, erase != FALSE);
    return TRUE;
}

BOOL ValidateRect(HWND hwnd, const RECT*)
{
    Window* window = CallerDesktop("ValidateRect").Find(hwnd);
    if (window == nullptr) {
        return FALSE;
    }
    // Only this window is validated; its children keep their flags.
    window->invalid = false;
    window->erase = false;
    return TRUE;
}

BOOL UpdateWindow(HWND hwnd)
{
    Desktop& desktop = CallerDesktop("UpdateWindow");
    Window* window = desktop.Find(hwnd);
    if (window == nullptr) {
        return FALSE;
    }
    if (window->invalid && ShownOnScreen(window)) {
        SendMessage(hwnd, WM_PAINT, 0, 0);
        // The window is looked up again because the paint handler may have destroyed it.
        if (Window* painted = desktop.Find(hwnd)) {
            painted->invalid = false;
            painted->erase = false;
        }
    }
    // A top-level window's update waits for its frame to reach the screen, so
    // that a program animating by the tick count sees time pass.
    if (Window* shown = desktop.Find(hwnd); shown != nullptr && shown->parent == nullptr) {
        // The predicate never holds, so this always waits until the deadline, one frame of virtual
        // time from now.
        desktop.LockStep().Wait([] { return false; }, desktop.Clock().Now() + sim::CyclesFromMilliseconds(kFrameMilliseconds));
    }
    return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, void*, UINT flags)
{
    // The steps run in this order, so RDW_INVALIDATE together with RDW_VALIDATE leaves the window
    // valid, and RDW_UPDATENOW then paints only what is still invalid.
    if (flags & RDW_INVALIDATE) {
        InvalidateRect(hwnd, rect, (flags & RDW_ERASE) ? TRUE : FALSE);
    }
    if (flags & RDW_VALIDATE) {
        ValidateRect(hwnd, rect);
    }
    if (flags & RDW_UPDATENOW) {
        UpdateWindow(hwnd);
    }
    return TRUE;
}

HDC BeginPaint(HWND hwnd, PAINTSTRUCT* paint)
{
    Desktop& desktop = CallerDesktop("BeginPaint");
    Window* window = desktop.Find(hwnd);
    if (window == nullptr || paint == nullptr) {
        return nullptr;
    }
    const bool erase = window->erase;
    window->invalid = false;
    window->erase = false;
    HDC dc = OpenPaintContext(hwnd);
    paint->hdc = dc;
    paint->rcPaint = desktop.ClientRect(*window);
    paint->fErase = FALSE;
    if (erase) {
        // fErase becomes TRUE when the handler answers zero, telling the painter that the
        // background still needs erasing.
        paint->fErase = SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) == 0 ? TRUE : FALSE;
    }
    return dc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint)
{
    if (paint == nullptr || paint->hdc == nullptr) {
        return FALSE;
    }
    ClosePaintContext(hwnd, paint->hdc);
    return TRUE;
}

HWND SetCapture(HWND hwnd)
{
    Desktop& desktop = CallerDesktop("SetCapture");
    const HWND previous = desktop.Capture();
    desktop.SetCapture(hwnd);
    return previous;
}

BOOL ReleaseCapture()
{
    CallerDesktop("ReleaseCapture").SetCapture(nullptr);
    return TRUE;
}

HWND GetCapture()
{
    return CallerDesktop("GetCapture").Capture();
}

} // namespace ui
