/*
 * Implements the window system calls for the calling program by resolving its Desktop or
 * ProgramProcess, tagged with the call's name, and mostly forwarding to it. Window queries look
 * the handle up in the desktop's window tree, whose records carry parent, children, owner, style
 * and per-window data. Queries that go through Alive set ERROR_INVALID_WINDOW_HANDLE on an unknown
 * handle, while the Is* queries just answer FALSE. Text calls go through SendMessage so the
 * window's procedure answers them, and AttachThreadInput, SetCursor and WinHelp only append to or
 * update the desktop records.
 */
#include "platform/ui/User.h"

#include "platform/ui/Desktop.h"
#include "platform/ui/NamedMutexes.h"
#include "platform/win32/LastError.h"

#include <cstring>
#include <utility>

namespace ui {

namespace {

// Finds a window on the caller's desktop; an unknown handle yields null and sets the last error,
// so callers can return at once without setting it themselves.
Window* Alive(const char* call, HWND hwnd)
{
    Window* window = CallerDesktop(call).Find(hwnd);
    if (window == nullptr) {
        win32::SetLastError(ERROR_INVALID_WINDOW_HANDLE);
    }
    return window;
}

} // namespace

ATOM RegisterClass(const WNDCLASS* windowClass)
{
    ProgramProcess& process = CallerProcess("RegisterClass");
    if (windowClass == nullptr || windowClass->lpszClassName == nullptr) {
        win32::SetLastError(win32::ERROR_INVALID_PARAMETER);
        return 0;
    }
    static_assert(sizeof(ATOM) == 2);
    // Every successful registration returns the same nonzero atom, so the atom tells success from
    // failure but not one class from another.
    return process.GetDesktop().RegisterClass(*windowClass, process.Id()) ? ATOM(0xC100) : ATOM(0);
}

HWND CreateWindowEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, int32_t x, int32_t y,
                    int32_t width, int32_t height, HWND parent, HMENU menu, HINSTANCE, void* param)
{
    // The instance argument is not passed on.
    return CallerDesktop("CreateWindowEx")
        .CreateWindow(exStyle, className, windowName, style, x, y, width, height, parent, menu, param);
}

BOOL DestroyWindow(HWND hwnd)
{
    return CallerDesktop("DestroyWindow").DestroyWindow(hwnd);
}

BOOL IsWindow(HWND hwnd)
{
    // Here and in the other Is* queries, an unknown handle answers FALSE without touching the last
    // error.
    return CallerDesktop("IsWindow").Find(hwnd) != nullptr ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND hwnd)
{
    // A window counts as visible only if it and each ancestor up to its top-level window are
    // visible; an unknown handle skips the loop and answers FALSE.
    for (Window* window = CallerDesktop("IsWindowVisible").Find(hwnd); window != nullptr; window = window->parent) {
        if (!window->Visible()) {
            return FALSE;
        }
        if (window->parent == nullptr) {
            return TRUE;
        }
    }
    return FALSE;
}

BOOL IsWindowEnabled(HWND hwnd)
{
    Window* window = CallerDesktop("IsWindowEnabled").Find(hwnd);
    return window != nullptr && window->Enabled() ? TRUE : FALSE;
}

BOOL IsIconic(HWND hwnd)
{
    Window* window = CallerDesktop("IsIconic").Find(hwnd);
    return window != nullptr && (window->style & WS_MINIMIZE) ? TRUE : FALSE;
}

BOOL IsZoomed(HWND hwnd)
{
    Window* window = CallerDesktop("IsZoomed").Find(hwnd);
    return window != nullptr && (window->style & WS_MAXIMIZE) ? TRUE : FALSE;
}

BOOL IsChild(HWND parent, HWND hwnd)
{
    Window* window = CallerDesktop("IsChild").Find(hwnd);
    // Starts at the window's parent, so a window is never its own child; any ancestor counts, and
    // owners are not followed.
    for (Window* up = window == nullptr ? nullptr : window->parent; up != nullptr; up = up->parent) {
        if (up->handle == parent) {
            return TRUE;
        }
    }
    return FALSE;
}

HWND GetParent(HWND hwnd)
{
    Window* window = Alive("GetParent", hwnd);
    if (window == nullptr) {
        return nullptr;
    }
    // A child answers its parent; a top-level window answers its owner, which may be null.
    return window->parent != nullptr ? window->parent->handle : window->owner;
}

HWND GetWindow(HWND hwnd, UINT command)
{
    Desktop& desktop = CallerDesktop("GetWindow");
    Window* window = Alive("GetWindow", hwnd);
    if (window == nullptr) {
        return nullptr;
    }
    if (command == GW_CHILD) {
        // GW_CHILD answers the first entry of the children list, or null for a window without
        // children.
        return window->children.empty() ? nullptr : window->children.front()->handle;
    }
    if (command == GW_OWNER) {
        return window->owner;
    }
    // Siblings come from the parent's children list, or from the desktop's top-level list for a
    // top-level window; with the order A, B, C, both GW_HWNDNEXT from C and GW_HWNDPREV from A
    // give null.
    std::vector<HWND> order;
    if (window->parent != nullptr) {
        for (Window* sibling : window->parent->children) {
            order.push_back(sibling->handle);
        }
    } else {
        order = desktop.TopLevelWindows();
    }
    if (order.empty()) {
        return nullptr;
    }
    if (command == GW_HWNDFIRST) {
        return order.front();
    }
    if (command == GW_HWNDLAST) {
        return order.back();
    }
    for (size_t i = 0; i < order.size(); ++i) {
        if (order[i] == hwnd) {
            if (command == GW_HWNDNEXT) {
                return i + 1 < order.size() ? order[i + 1] : nullptr;
            }
            if (command == GW_HWNDPREV) {
                return i > 0 ? order[i - 1] : nullptr;
            }
        }
    }
    // Any other command gives null.
    return nullptr;
}

HWND GetDlgItem(HWND dialog, int32_t id)
{
    Window* window = Alive("GetDlgItem", dialog);
    if (window == nullptr) {
        return nullptr;
    }
    // Only direct children are searched, and the first with the id wins.
    for (Window* child : window->children) {
        if (child->controlId == id) {
            return child->handle;
        }
    }
    win32::SetLastError(1421); // ERROR_CONTROL_ID_NOT_FOUND
    return nullptr;
}

int32_t GetDlgCtrlID(HWND hwnd)
{
    Window* window = Alive("GetDlgCtrlID", hwnd);
    // An unknown handle gives 0, with the last error already set by Alive.
    return window == nullptr ? 0 : int32_t(window->controlId);
}

DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId)
{
    Window* window = Alive("GetWindowThreadProcessId", hwnd);
    if (window == nullptr) {
        return 0;
    }
    // The process id is optional; the thread id is the return value.
    if (processId != nullptr) {
        *processId = window->process->Id();
    }
    return window->thread;
}

DWORD GetCurrentThreadId()
{
    return win32::LockStep::CurrentId();
}

DWORD GetCurrentProcessId()
{
    return CallerProcess("GetCurrentProcessId").Id();
}

BOOL SetWindowText(HWND hwnd, const char* text)
{
    // Goes through WM_SETTEXT so the window procedure decides; any nonzero answer counts as
    // success.
    return SendMessage(hwnd, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) != 0 ? TRUE : FALSE;
}

int32_t GetWindowText(HWND hwnd, char* text, int32_t size)
{
    if (size <= 0 || text == nullptr) {
        return 0;
    }
    // Starting with an empty string leaves a terminated buffer even if the procedure writes
    // nothing; the buffer size travels in wParam and the answer is returned as the length.
    text[0] = '\0';
    return int32_t(SendMessage(hwnd, WM_GETTEXT, WPARAM(size), reinterpret_cast<LPARAM>(text)));
}

int32_t GetWindowTextLength(HWND hwnd)
{
    return int32_t(SendMessage(hwnd, WM_GETTEXTLENGTH, 0, 0));
}

intptr_t GetWindowLongPtr(HWND hwnd, int32_t index)
{
    Window* window = Alive("GetWindowLongPtr", hwnd);
    if (window == nullptr) {
        return 0;
    }
    // Each index reads one field of the window record; an unknown index sets
    // ERROR_INVALID_PARAMETER and answers 0.
    switch (index) {
    case GWLP_WNDPROC:
        return reinterpret_cast<intptr_t>(window->proc);
    case GWLP_ID:
        return window->controlId;
    case GWL_STYLE:
        return intptr_t(window->style);
    case GWL_EXSTYLE:
        return intptr_t(window->exStyle);
    case GWLP_USERDATA:
        return window->userData;
    case DWLP_MSGRESULT:
        return window->dialogResult;
    case DWLP_USER:
        return window->dialogUser;
    default:
        win32::SetLastError(win32::ERROR_INVALID_PARAMETER);
        return 0;
    }
}

intptr_t SetWindowLongPtr(HWND hwnd, int32_t index, intptr_t value)
{
    Window* window = Alive("SetWindowLongPtr", hwnd);
    if (window == nullptr) {
        return 0;
    }
    // Read first so the old value can be returned; for an unknown index this also sets the last
    // error, the switch below changes nothing, and 0 is returned.
    const intptr_t previous = GetWindowLongPtr(hwnd, index);
    switch (index) {
    case GWLP_WNDPROC:
        window->proc = reinterpret_cast<WNDPROC>(value);
        break;
    case GWLP_ID:
        window->controlId = value;
        break;
    case GWL_STYLE:
        // Visibility and the disabled state change only through their calls.
        window->style = (DWORD(value) & ~(WS_VISIBLE | WS_DISABLED)) | (window->style & (WS_VISIBLE | WS_DISABLED));
        break;
    case GWL_EXSTYLE:
        window->exStyle = DWORD(value);
        break;
    case GWLP_USERDATA:
        window->userData = value;
        break;
    case DWLP_MSGRESULT:
        window->dialogResult = value;
        break;
    case DWLP_USER:
        window->dialogUser = value;
        break;
    default:
        break;
    }
    return previous;
}

BOOL ShowWindow(HWND hwnd, int32_t command)
{
    return CallerDesktop("ShowWindow").ShowWindow(hwnd, command);
}

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int32_t x, int32_t y, int32_t cx, int32_t cy, UINT flags)
{
    return CallerDesktop("SetWindowPos").SetWindowPos(hwnd, insertAfter, x, y, cx, cy, flags);
}

BOOL MoveWindow(HWND hwnd, int32_t x, int32_t y, int32_t width, int32_t height, BOOL repaint)
{
    // Never changes the z-order or activation; repaint FALSE adds SWP_NOREDRAW.
    return SetWindowPos(hwnd, nullptr, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL EnableWindow(HWND hwnd, BOOL enable)
{
    return CallerDesktop("EnableWindow").EnableWindow(hwnd, enable);
}

BOOL GetWindowRect(HWND hwnd, RECT* rect)
{
    Window* window = Alive("GetWindowRect", hwnd);
    if (window == nullptr || rect == nullptr) {
        return FALSE;
    }
    *rect = CallerDesktop("GetWindowRect").ScreenRect(*window);
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, RECT* rect)
{
    Window* window = Alive("GetClientRect", hwnd);
    if (window == nullptr || rect == nullptr) {
        return FALSE;
    }
    *rect = CallerDesktop("GetClientRect").ClientRect(*window);
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, POINT* point)
{
    Window* window = Alive("ScreenToClient", hwnd);
    if (window == nullptr || point == nullptr) {
        return FALSE;
    }
    // Subtracts the screen origin of the client area: with the client at (100, 50), the screen
    // point (130, 70) becomes (30, 20); ClientToScreen adds the origin back.
    const RECT client = CallerDesktop("ScreenToClient").ClientScreenRect(*window);
    point->x -= client.left;
    point->y -= client.top;
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, POINT* point)
{
    Window* window = Alive("ClientToScreen", hwnd);
    if (window == nullptr || point == nullptr) {
        return FALSE;
    }
    const RECT client = CallerDesktop("ClientToScreen").ClientScreenRect(*window);
    point->x += client.left;
    point->y += client.top;
    return TRUE;
}

HWND SetFocus(HWND hwnd)
{
    return CallerDesktop("SetFocus").SetFocus(hwnd);
}

HWND GetFocus()
{
    return CallerDesktop("GetFocus").Focus();
}

HWND GetForegroundWindow()
{
    return CallerDesktop("GetForegroundWindow").Foreground();
}

BOOL SetForegroundWindow(HWND hwnd)
{
    return CallerDesktop("SetForegroundWindow").SetForegroundWindow(hwnd);
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam)
{
    return CallerDesktop("EnumWindows").EnumWindows(proc, lParam);
}

BOOL AttachThreadInput(DWORD from, DWORD to, BOOL attach)
{
    // Only appends a record and always succeeds; the thread ids are not checked.
    CallerDesktop("AttachThreadInput").Records().inputAttachments.push_back(InputAttachment{from, to, attach != FALSE});
    return TRUE;
}

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return CallerDesktop("SendMessage").SendMessage(hwnd, message, wParam, lParam);
}

LRESULT SendMessageTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                           uintptr_t* result)
{
    const std::optional<LRESULT> answer =
        CallerDesktop("SendMessageTimeout").SendMessageTimeout(hwnd, message, wParam, lParam, flags, timeout);
    // No answer gives 0; otherwise the call returns 1, and the answer goes to result only when a
    // pointer is given.
    if (!answer) {
        return 0;
    }
    if (result != nullptr) {
        *result = uintptr_t(*answer);
    }
    return 1;
}

BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return CallerDesktop("PostMessage").PostMessage(hwnd, message, wParam, lParam);
}

void PostQuitMessage(int32_t exitCode)
{
    CallerDesktop("PostQuitMessage").PostQuitMessage(exitCode);
}

BOOL GetMessage(MSG* msg, HWND, UINT, UINT)
{
    // The filter window and message range are ignored, and msg must not be null because it is
    // dereferenced.
    return CallerDesktop("GetMessage").GetMessage(*msg);
}

BOOL PeekMessage(MSG* msg, HWND, UINT, UINT, UINT remove)
{
    return CallerDesktop("PeekMessage").PeekMessage(*msg, remove);
}

BOOL WaitMessage()
{
    CallerDesktop("WaitMessage").WaitMessage();
    return TRUE;
}

BOOL TranslateMessage(const MSG* msg)
{
    if (msg == nullptr || msg->message != WM_KEYDOWN) {
        return FALSE;
    }
    // Only the keys that make the same character whatever the shift state:
    // letters and digits reach the stand-in as typed characters.
    switch (int32_t(msg->wParam)) {
    case VK_BACK:
    case VK_TAB:
    case VK_RETURN:
    case VK_ESCAPE:
    case VK_SPACE:
        // WM_CHAR is posted with the key's own wParam and lParam, so it arrives after the current
        // message is handled; every WM_KEYDOWN answers TRUE, even when nothing is posted.
        PostMessage(msg->hwnd, WM_CHAR, msg->wParam, msg->lParam);
        break;
    default:
        break;
    }
    return TRUE;
}

LRESULT DispatchMessage(const MSG* msg)
{
    return CallerDesktop("DispatchMessage").DispatchMessage(*msg);
}

LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return CallerDesktop("DefWindowProc").DefWindowProc(hwnd, message, wParam, lParam);
}

LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return CallerDesktop("CallWindowProc").CallWindowProc(proc, hwnd, message, wParam, lParam);
}

UINT RegisterWindowMessage(const char* name)
{
    return CallerDesktop("RegisterWindowMessage").RegisterWindowMessage(name);
}

DWORD GetMessagePos()
{
    const POINT cursor = CallerDesktop("GetMessagePos").CallerQueue("GetMessagePos").messagePos;
    // Packs x into the low and y into the high 16 bits, as the *_LPARAM helpers read them: (-1, 5)
    // becomes 0x0005FFFF, and GET_X_LPARAM recovers -1.
    return DWORD(uint16_t(cursor.x)) | (DWORD(uint16_t(cursor.y)) << 16);
}

uintptr_t SetTimer(HWND hwnd, uintptr_t id, UINT milliseconds, TIMERPROC proc)
{
    return CallerDesktop("SetTimer").SetTimer(hwnd, id, milliseconds, proc);
}

BOOL KillTimer(HWND hwnd, uintptr_t id)
{
    return CallerDesktop("KillTimer").KillTimer(hwnd, id);
}

DWORD GetTickCount()
{
    return CallerDesktop("GetTickCount").TickCount();
}

int16_t GetKeyState(int32_t key)
{
    Desktop& desktop = CallerDesktop("GetKeyState");
    // Only shift and control are tracked, and any other key reads as up; 0x8000 as int16_t is
    // negative, so callers can test the result for less than zero.
    const bool down = (key == VK_SHIFT && desktop.ShiftDown()) || (key == VK_CONTROL && desktop.ControlDown());
    return down ? int16_t(0x8000) : int16_t(0);
}

BOOL GetCursorPos(POINT* point)
{
    if (point == nullptr) {
        return FALSE;
    }
    *point = CallerDesktop("GetCursorPos").Cursor();
    return TRUE;
}

HANDLE CreateMutex(win32::SECURITY_ATTRIBUTES*, BOOL, const char* name)
{
    ProgramProcess& process = CallerProcess("CreateMutex");
    // The mutex is created under the caller's process id; the security attributes and the
    // initial-owner flag are not used.
    return process.GetDesktop().Mutexes().Create(process.Id(), name);
}

int32_t ArgumentCount()
{
    return int32_t(CallerProcess("ArgumentCount").Arguments().size());
}

const char* Argument(int32_t index)
{
    const auto& arguments = CallerProcess("Argument").Arguments();
    // A negative or too large index gives null; otherwise the pointer is into the process's stored
    // argument.
    return index >= 0 && size_t(index) < arguments.size() ? arguments[size_t(index)].c_str() : nullptr;
}

HINSTANCE GetModuleHandle(const char*)
{
    return CallerProcess("GetModuleHandle").Instance();
}

} // namespace ui

namespace ui {

HCURSOR LoadCursor(HINSTANCE, const char* name)
{
    const uintptr_t id = reinterpret_cast<uintptr_t>(name);
    // The name is an integer id carried in a pointer, as the IDC_ values in User.h are; only those
    // four ids are accepted, and the handle is the id itself.
    if (id != 32512 && id != 32513 && id != 32514 && id != 32649) {
        win32::SetLastError(1813); // ERROR_RESOURCE_TYPE_NOT_FOUND
        return nullptr;
    }
    return reinterpret_cast<HCURSOR>(id);
}

HCURSOR SetCursor(HCURSOR cursor)
{
    DesktopRecords& records = CallerDesktop("SetCursor").Records();
    // Stores the new cursor in the desktop records and returns the one recorded before.
    return std::exchange(records.cursor, cursor);
}

BOOL WinHelp(HWND, const char* file, UINT command, uintptr_t data)
{
    // Recorded as file, command and data joined by spaces: ("a.hlp", 3, 0) gives "a.hlp 3 0"; a
    // null file leaves the entry starting with a space.
    CallerDesktop("WinHelp").Records().helpRequests.push_back(std::string(file == nullptr ? "" : file) + " " +
                                                              std::to_string(command) + " " + std::to_string(data));
    return TRUE;
}

} // namespace ui
