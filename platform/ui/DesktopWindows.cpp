// The window tree: classes, creation and destruction, z-order, show states,
// positions and frames.
#include "platform/ui/Desktop.h"

#include "platform/ui/AppBars.h"
#include "platform/ui/FrameMetrics.h"
#include "platform/ui/GdiTable.h"
#include "platform/ui/Messages.h"
#include "platform/win32/LastError.h"

#include <algorithm>
#include <cctype>

namespace ui {

namespace {

// Compares class names without regard to case, byte by byte; a null name never matches and the
// lengths must agree first.
bool SameName(const std::string& a, const char* b)
{
    if (b == nullptr || a.size() != std::char_traits<char>::length(b)) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

} // namespace

// Returns null both for unknown handles and for windows marked destroyed but not yet freed.
// Callers therefore look the window up again after any message they send.
Window* Desktop::Find(HWND hwnd) const
{
    auto found = mWindows.find(reinterpret_cast<uintptr_t>(hwnd));
    if (found == mWindows.end() || found->second->destroyed) {
        return nullptr;
    }
    return found->second.get();
}

// mTopLevel holds the top-level windows with the top of the z-order first, and this order is kept.
// Windows that are destroyed but not yet freed are left out.
std::vector<HWND> Desktop::TopLevelWindows() const
{
    std::vector<HWND> handles;
    for (Window* window : mTopLevel) {
        if (!window->destroyed) {
            handles.push_back(window->handle);
        }
    }
    return handles;
}

// Class names are unique within a process, ignoring case; another process may register the same
// name. A null name is stored as "".
bool Desktop::RegisterClass(const WNDCLASS& windowClass, uint32_t process)
{
    for (const auto& existing : mClasses) {
        if (existing->process == process && SameName(existing->name, windowClass.lpszClassName)) {
            win32::SetLastError(ERROR_CLASS_ALREADY_EXISTS);
            return false;
        }
    }
    auto added = std::make_unique<WindowClass>();
    added->name = windowClass.lpszClassName == nullptr ? "" : windowClass.lpszClassName;
    added->proc = windowClass.lpfnWndProc;
    added->style = windowClass.style;
    added->cursor = windowClass.hCursor;
    added->background = windowClass.hbrBackground;
    added->process = process;
    mClasses.push_back(std::move(added));
    return true;
}

HWND Desktop::CreateWindow(DWORD exStyle, const char* className, const char* text, DWORD style, int32_t x, int32_t y,
                           int32_t width, int32_t height, HWND parentHandle, HMENU menu, void* createParam)
{
    ProgramProcess& process = CallerProcess("CreateWindowEx");
    const WindowClass* windowClass = nullptr;
    // The caller's own classes are searched first, and only when none matches do the system
    // classes supply one.
    for (const auto& registered : mClasses) {
        if (registered->process == process.Id() && SameName(registered->name, className)) {
            windowClass = registered.get();
        }
    }
    for (const WindowClass& system : mSystemClasses) {
        if (windowClass == nullptr && SameName(system.name, className)) {
            windowClass = &system;
        }
    }
    if (windowClass == nullptr) {
        win32::SetLastError(ERROR_CANNOT_FIND_WND_CLASS);
        return nullptr;
    }
    Window* parent = nullptr;
    HWND owner = nullptr;
    if (parentHandle != nullptr) {
        Window* given = Find(parentHandle);
        if (given == nullptr) {
            win32::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        // With WS_CHILD the given window becomes the parent. Otherwise it becomes the owner, after
        // climbing to its top-level root.
        if (style & WS_CHILD) {
            parent = given;
        } else {
            // The owner of a top-level window is always a top-level window.
            while (given->parent != nullptr) {
                given = given->parent;
            }
            owner = given->handle;
        }
    } else if (style & WS_CHILD) {
        win32::SetLastError(1406); // ERROR_TLW_WITH_WSCHILD
        return nullptr;
    }
    auto owned = std::make_unique<Window>();
    Window* window = owned.get();
    window->handle = reinterpret_cast<HWND>(mNextWindow);
    // The handle value doubles as the key in mWindows, and mWindows holds the window.
    mWindows[mNextWindow] = std::move(owned);
    mNextWindow += 2;
    window->windowClass = windowClass;
    window->proc = windowClass->proc;
    // WS_VISIBLE is held back so that the window is shown through SetWindowPos only after
    // WM_CREATE succeeds.
    window->style = style & ~WS_VISIBLE;
    window->exStyle = exStyle;
    window->text = text == nullptr ? "" : text;
    // A default position cascades by the number of top-level windows modulo 8, and the y passed in
    // is ignored: with 3 top-level windows x and y are both 160, and with 8 they wrap back to 40.
    if (x == CW_USEDEFAULT) {
        x = 40 * (1 + LONG(mTopLevel.size() % 8));
        y = x;
    }
    // The default size is half the screen each way; the height passed in is ignored.
    if (width == CW_USEDEFAULT) {
        width = kWidth / 2;
        height = kHeight / 2;
    }
    window->rect = RECT{x, y, x + width, y + height};
    window->parent = parent;
    window->owner = owner;
    window->thread = win32::LockStep::CurrentId();
    window->process = &process;
    // For a child window the menu argument carries the control id.
    window->controlId = parent != nullptr ? intptr_t(reinterpret_cast<uintptr_t>(menu)) : 0;
    if (parent != nullptr) {
        parent->children.push_back(window);
    } else {
        // A new top-level window goes to the top of the z-order, and a child goes to the end of
        // its parent's list.
        mTopLevel.insert(mTopLevel.begin(), window);
    }
    AddRecipient(*window);
    CREATESTRUCT create;
    create.lpCreateParams = createParam;
    create.hInstance = process.Instance();
    create.hMenu = menu;
    create.hwndParent = parentHandle;
    create.x = x;
    create.y = y;
    create.cx = width;
    create.cy = height;
    create.style = LONG(style);
    create.lpszName = window->text.c_str();
    create.lpszClass = className;
    create.dwExStyle = exStyle;
    const HWND handle = window->handle;
    // WM_NCCREATE answering 0 or WM_CREATE answering -1 fails the creation, and the window is
    // destroyed unless its handler already did so.
    if (Dispatch(*window, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&create)) == 0 ||
        Dispatch(*window, WM_CREATE, 0, reinterpret_cast<LPARAM>(&create)) == -1) {
        if (Find(handle) != nullptr) {
            DestroyWindow(handle);
        }
        win32::SetLastError(1400);
        return nullptr;
    }
    // A handler may destroy the window during creation yet still report success; the caller then
    // gets null.
    if (Find(handle) == nullptr) {
        return nullptr;
    }
    if (style & WS_VISIBLE) {
        SetWindowPos(handle, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
    }
    return handle;
}

// Walks up the parent links from window; true when ancestor is window itself or any window above
// it.
bool Desktop::IsAncestorOrSelf(const Window& ancestor, const Window* window) const
{
    for (; window != nullptr; window = window->parent) {
        if (window == &ancestor) {
            return true;
        }
    }
    return false;
}

// Acts only when the focus lies in window or below it. Focus passes to window's parent, or to none
// for a top-level window. If the focus is still inside afterwards, for example because a disabled
// parent makes SetFocus refuse it, the focus is cleared outright without messages.
void Desktop::MoveFocusFrom(Window& window)
{
    Window* focus = Find(mFocus);
    if (focus == nullptr || !IsAncestorOrSelf(window, focus)) {
        return;
    }
    SetFocus(window.parent == nullptr ? nullptr : window.parent->handle);
    if (Find(mFocus) != nullptr && IsAncestorOrSelf(window, Find(mFocus))) {
        mFocus = nullptr;
    }
}

// Acts only when window is the foreground. The next visible top-level window in z-order takes the
// foreground, or none does.
void Desktop::MoveForegroundFrom(Window& window)
{
    if (mForeground != window.handle) {
        return;
    }
    mForeground = nullptr;
    for (Window* other : mTopLevel) {
        if (other != &window && !other->destroyed && other->Visible()) {
            mForeground = other->handle;
            break;
        }
    }
}

BOOL Desktop::DestroyWindow(HWND hwnd)
{
    Window* window = Find(hwnd);
    if (window == nullptr) {
        win32::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Only the thread that created a window may destroy it.
    if (window->thread != win32::LockStep::CurrentId()) {
        win32::SetLastError(5);
        return FALSE;
    }
    MoveFocusFrom(*window);
    // Owned windows go first, as the platform destroys them.
    std::vector<HWND> ownedWindows;
    // The handles are collected first because each destruction removes a window from mTopLevel
    // while it is being walked.
    for (Window* other : mTopLevel) {
        if (other->owner == hwnd && !other->destroyed) {
            ownedWindows.push_back(other->handle);
        }
    }
    for (HWND owned : ownedWindows) {
        DestroyWindow(owned);
    }
    // The handlers of an owned window may already have destroyed this one.
    window = Find(hwnd);
    if (window == nullptr) {
        return TRUE;
    }
    // The window is hidden without messages so that the foreground moves to another window before
    // teardown.
    if (window->Visible()) {
        window->style &= ~WS_VISIBLE;
        MoveForegroundFrom(*window);
    }
    DestroyTree(*window);
    return TRUE;
}

// Timers are killed before WM_DESTROY so that none is queued during teardown. WM_DESTROY reaches
// the parent before its children, and WM_NCDESTROY reaches the children before the parent. Child
// handles are copied because freeing a child edits window.children.
void Desktop::DestroyTree(Window& window)
{
    if (window.destroyed) {
        return;
    }
    const HWND handle = window.handle;
    KillTimersOf(handle);
    Dispatch(window, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    for (Window* child : window.children) {
        children.push_back(child->handle);
    }
    for (HWND child : children) {
        if (Window* alive = Find(child)) {
            DestroyTree(*alive);
        }
    }
    // The window is looked up again by handle because the handlers above may already have freed
    // it.
    auto found = mWindows.find(reinterpret_cast<uintptr_t>(handle));
    if (found == mWindows.end()) {
        return;
    }
    Window& same = *found->second;
    Dispatch(same, WM_NCDESTROY, 0, 0);
    // Marking the window destroyed hides it from Find at once; the memory goes only through
    // FreeIfDone.
    same.destroyed = true;
    if (mFocus == handle) {
        mFocus = nullptr;
    }
    if (mForeground == handle) {
        mForeground = nullptr;
    }
    FreeIfDone(same);
}

// A destroyed window is freed only when no dispatch to it is running, which keeps a handler's own
// window alive until it returns.
void Desktop::FreeIfDone(Window& window)
{
    if (window.destroyed && window.dispatching == 0) {
        FreeWindow(&window);
    }
}

// Unlinks the window from its parent's children or from the z-order and clears its children's
// parent links. It drops its posted messages, releases capture and has GDI and the app bars forget
// the handle. Erasing the map entry comes last, because that erase deletes the Window this
// function still reads.
void Desktop::FreeWindow(Window* window)
{
    const uintptr_t key = reinterpret_cast<uintptr_t>(window->handle);
    if (window->parent != nullptr) {
        auto& siblings = window->parent->children;
        siblings.erase(std::remove(siblings.begin(), siblings.end(), window), siblings.end());
    } else {
        mTopLevel.erase(std::remove(mTopLevel.begin(), mTopLevel.end(), window), mTopLevel.end());
    }
    for (Window* child : window->children) {
        child->parent = nullptr;
    }
    if (ThreadQueue* queue = Queue(window->thread)) {
        std::erase_if(queue->posted, [window](const MSG& msg) { return msg.hwnd == window->handle; });
    }
    if (mCapture == window->handle) {
        mCapture = nullptr;
    }
    mGdi->ForgetWindow(window->handle);
    if (mAppBars) {
        mAppBars->Forget(window->handle);
    }
    RemoveRecipient(*window);
    mWindows.erase(key);
}

BOOL Desktop::ShowWindow(HWND hwnd, int32_t command)
{
    Window* window = Find(hwnd);
    if (window == nullptr) {
        win32::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The result is the earlier visibility, not success.
    const BOOL wasVisible = window->Visible() ? TRUE : FALSE;
    switch (command) {
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
        // Minimized and maximized exclude each other. Restore and normal show clear both; other
        // commands change only visibility.
        window->style = (window->style | WS_MINIMIZE) & ~WS_MAXIMIZE;
        break;
    case SW_SHOWMAXIMIZED:
        window->style = (window->style | WS_MAXIMIZE) & ~WS_MINIMIZE;
        break;
    case SW_RESTORE:
    case SW_SHOWNORMAL:
        window->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
        break;
    default:
        break;
    }
    UINT flags = SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER;
    // Every command except SW_HIDE shows the window.
    flags |= command == SW_HIDE ? SWP_HIDEWINDOW : SWP_SHOWWINDOW;
    // These commands leave the foreground where it is.
    if (command == SW_SHOWNA || command == SW_SHOWNOACTIVATE || command == SW_HIDE || command == SW_MINIMIZE) {
        flags |= SWP_NOACTIVATE;
    }
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0, flags);
    return wasVisible;
}

// WM_SHOWWINDOW is sent only on a real change of visibility. WM_WINDOWPOSCHANGING is sent only
// when visibility changes or a move or size is asked for. The handler may edit the position, its
// flags included, and the edited values are what gets applied.
BOOL Desktop::SetWindowPos(HWND hwnd, HWND insertAfter, int32_t x, int32_t y, int32_t cx, int32_t cy, UINT flags)
{
    Window* window = Find(hwnd);
    if (window == nullptr) {
        win32::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    WINDOWPOS position;
    position.hwnd = hwnd;
    position.hwndInsertAfter = insertAfter;
    // With NOMOVE or NOSIZE the current values are filled in, so the handler always sees a whole
    // rectangle.
    position.x = (flags & SWP_NOMOVE) ? window->rect.left : x;
    position.y = (flags & SWP_NOMOVE) ? window->rect.top : y;
    position.cx = (flags & SWP_NOSIZE) ? window->rect.Width() : cx;
    position.cy = (flags & SWP_NOSIZE) ? window->rect.Height() : cy;
    position.flags = flags;
    const bool showing = (flags & SWP_SHOWWINDOW) && !window->Visible();
    const bool hiding = (flags & SWP_HIDEWINDOW) && window->Visible();
    if (showing || hiding || !(flags & SWP_NOMOVE) || !(flags & SWP_NOSIZE)) {
        if ((flags & (SWP_SHOWWINDOW | SWP_HIDEWINDOW)) && (showing || hiding)) {
            // Another thread's window is told on its own thread.
            SendMessage(hwnd, WM_SHOWWINDOW, showing ? TRUE : FALSE, 0);
        }
        // Any sent message may destroy the window, so it is looked up again after each one.
        window = Find(hwnd);
        if (window == nullptr) {
            return FALSE;
        }
        SendMessage(hwnd, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&position));
        window = Find(hwnd);
        if (window == nullptr) {
            return FALSE;
        }
    }
    const UINT applied = position.flags;
    const RECT before = window->rect;
    if (!(applied & SWP_NOMOVE) || !(applied & SWP_NOSIZE)) {
        window->rect = RECT{position.x, position.y, position.x + position.cx, position.y + position.cy};
    }
    // The window is reordered among its siblings for a child, or in mTopLevel for a top-level
    // window.
    if (!(applied & SWP_NOZORDER)) {
        auto& order = window->parent != nullptr ? window->parent->children : mTopLevel;
        order.erase(std::remove(order.begin(), order.end(), window), order.end());
        // Topmost windows stay above the rest; the bottom loses topmost.
        if (window->parent == nullptr && (insertAfter == HWND_TOPMOST || insertAfter == HWND_NOTOPMOST || insertAfter == HWND_BOTTOM)) {
            if (insertAfter == HWND_TOPMOST) {
                window->exStyle |= WS_EX_TOPMOST;
            } else {
                window->exStyle &= ~WS_EX_TOPMOST;
            }
        }
        // HWND_BOTTOM goes last, and HWND_NOTOPMOST goes just below the last topmost window. A
        // live handle places the window right after that handle, or last when the handle is not in
        // the same list. HWND_TOP, HWND_TOPMOST and unknown handles put it first.
        if (insertAfter == HWND_BOTTOM) {
            order.push_back(window);
        } else if (insertAfter == HWND_NOTOPMOST && window->parent == nullptr) {
            auto below = std::find_if(order.begin(), order.end(), [](const Window* w) { return !(w->exStyle & WS_EX_TOPMOST); });
            order.insert(below, window);
        } else if (Window* after = Find(insertAfter); after != nullptr && insertAfter != HWND_TOP &&
                                                       insertAfter != HWND_TOPMOST && insertAfter != HWND_NOTOPMOST) {
            auto at = std::find(order.begin(), order.end(), after);
            order.insert(at == order.end() ? order.end() : std::next(at), window);
        } else {
            order.insert(order.begin(), window);
        }
    }
    bool changed = false;
    // Showing marks the window and every window below it, walked with a stack, as needing paint
    // with erase.
    if ((applied & SWP_SHOWWINDOW) && !window->Visible()) {
        window->style |= WS_VISIBLE;
        // Its children were painted over while it was hidden: all repaint.
        std::vector<Window*> shown{window};
        while (!shown.empty()) {
            Window* next = shown.back();
            shown.pop_back();
            next->invalid = true;
            next->erase = true;
            shown.insert(shown.end(), next->children.begin(), next->children.end());
        }
        changed = true;
    } else if ((applied & SWP_HIDEWINDOW) && window->Visible()) {
        // Hiding first moves the focus out of the window, whose handlers may destroy it; that
        // still counts as success.
        MoveFocusFrom(*window);
        window = Find(hwnd);
        if (window == nullptr) {
            return TRUE;
        }
        window->style &= ~WS_VISIBLE;
        if (window->parent == nullptr) {
            MoveForegroundFrom(*window);
        }
        changed = true;
    }
    // Only a top-level window that has just been shown takes the foreground, and only without
    // NOACTIVATE; a hidden one fails the Visible check.
    if (changed && window->parent == nullptr && window->Visible() && !(applied & SWP_NOACTIVATE)) {
        mForeground = hwnd;
    }
    // WM_WINDOWPOSCHANGED follows any change of visibility or rectangle. WM_SIZE follows any
    // change of rectangle, a plain move included, with the client size in the low and high words.
    // A 300 by 200 window with frame sides adding to 16 across and 38 down reports 284 by 162.
    if (changed || !(window->rect == before)) {
        WINDOWPOS done = position;
        done.flags = applied;
        SendMessage(hwnd, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&done));
        if (Window* alive = Find(hwnd); alive != nullptr && !(alive->rect == before)) {
            const RECT client = ClientRect(*alive);
            SendMessage(hwnd, WM_SIZE, 0, MAKELPARAM(WORD(client.right), WORD(client.bottom)));
        }
    }
    return TRUE;
}

BOOL Desktop::EnableWindow(HWND hwnd, BOOL enable)
{
    Window* window = Find(hwnd);
    if (window == nullptr) {
        win32::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // The result is the earlier disabled state. Disabling first moves the focus out, and its
    // handlers may destroy the window.
    const BOOL wasDisabled = window->Enabled() ? FALSE : TRUE;
    if (enable && !window->Enabled()) {
        window->style &= ~WS_DISABLED;
        SendMessage(hwnd, WM_ENABLE, TRUE, 0);
    } else if (!enable && window->Enabled()) {
        MoveFocusFrom(*window);
        if ((window = Find(hwnd)) == nullptr) {
            return wasDisabled;
        }
        window->style |= WS_DISABLED;
        SendMessage(hwnd, WM_ENABLE, FALSE, 0);
    }
    return wasDisabled;
}

HWND Desktop::SetFocus(HWND hwnd)
{
    const HWND previous = mFocus;
    Window* target = nullptr;
    // The call fails with null and no change when the target or any window above it is disabled;
    // in that case no error code is set.
    if (hwnd != nullptr) {
        target = Find(hwnd);
        if (target == nullptr) {
            win32::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return nullptr;
        }
        for (Window* up = target; up != nullptr; up = up->parent) {
            if (!up->Enabled()) {
                return nullptr;
            }
        }
    }
    // Asking for the window that already has the focus sends no messages.
    if (hwnd == previous) {
        return previous;
    }
    if (Window* old = Find(previous)) {
        // mFocus is cleared before WM_KILLFOCUS. The target is looked up again afterwards because
        // the kill-focus handler may destroy it.
        mFocus = nullptr;
        Dispatch(*old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(hwnd), 0);
    }
    mFocus = nullptr;
    if ((target = Find(hwnd)) != nullptr) {
        mFocus = hwnd;
        Dispatch(*target, WM_SETFOCUS, reinterpret_cast<WPARAM>(previous), 0);
    }
    return previous;
}

BOOL Desktop::SetForegroundWindow(HWND hwnd)
{
    Window* window = Find(hwnd);
    if (window == nullptr) {
        win32::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // A child climbs to its top-level window. That window is recorded with the caller's process
    // id, becomes the foreground and moves to the top of the z-order, whether or not it is
    // visible.
    while (window->parent != nullptr) {
        window = window->parent;
    }
    const ProgramProcess* caller = CurrentProcess();
    mRecords.foregroundRequests.push_back({window->handle, caller == nullptr ? 0u : caller->Id()});
    mForeground = window->handle;
    auto at = std::find(mTopLevel.begin(), mTopLevel.end(), window);
    if (at != mTopLevel.end()) {
        mTopLevel.erase(at);
        mTopLevel.insert(mTopLevel.begin(), window);
    }
    return TRUE;
}

BOOL Desktop::EnumWindows(WNDENUMPROC proc, LPARAM lParam)
{
    // Hidden windows are listed too.
    for (HWND hwnd : TopLevelWindows()) {
        if (Find(hwnd) != nullptr && !proc(hwnd, lParam)) {
            return FALSE;
        }
    }
    return TRUE;
}

RECT Desktop::ClientRect(const Window& window) const
{
    // The client rectangle starts at 0,0 and is the outer size less the frame, floored at 0: a
    // window 10 wide with frame sides adding to 16 has client width 0.
    const Frame frame = FrameOf(window.style, window.exStyle);
    return RECT{0, 0, std::max<LONG>(0, window.rect.Width() - frame.left - frame.right),
                std::max<LONG>(0, window.rect.Height() - frame.top - frame.bottom)};
}

RECT Desktop::ScreenRect(const Window& window) const
{
    RECT rect = window.rect;
    // A child's rect is stored relative to its parent's client area. ClientScreenRect recurses
    // through ScreenRect, so the offsets of every ancestor add up.
    if (window.parent != nullptr) {
        const RECT parentClient = ClientScreenRect(*window.parent);
        rect.left += parentClient.left;
        rect.right += parentClient.left;
        rect.top += parentClient.top;
        rect.bottom += parentClient.top;
    }
    return rect;
}

RECT Desktop::ClientScreenRect(const Window& window) const
{
    // The client area on screen is the outer screen rectangle moved in by the frame's left and
    // top, with the client size.
    const RECT outer = ScreenRect(window);
    const Frame frame = FrameOf(window.style, window.exStyle);
    const RECT client = ClientRect(window);
    return RECT{outer.left + frame.left, outer.top + frame.top, outer.left + frame.left + client.right,
                outer.top + frame.top + client.bottom};
}

} // namespace ui
