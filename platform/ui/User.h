#pragma once
// The window system's calls as programs make them, on their UI thread.

#include "platform/kernel/Guid.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Types.h"

namespace ui {

ATOM RegisterClass(const WNDCLASS* windowClass);
HWND CreateWindowEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, int32_t x, int32_t y,
                    int32_t width, int32_t height, HWND parent, HMENU menu, HINSTANCE instance, void* param);
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsWindowEnabled(HWND hwnd);
BOOL IsIconic(HWND hwnd);
BOOL IsZoomed(HWND hwnd);
BOOL IsChild(HWND parent, HWND hwnd);
HWND GetParent(HWND hwnd);
HWND GetWindow(HWND hwnd, UINT command);
HWND GetDlgItem(HWND dialog, int32_t id);
int32_t GetDlgCtrlID(HWND hwnd);
DWORD GetWindowThreadProcessId(HWND hwnd, DWORD* processId);
DWORD GetCurrentThreadId();
DWORD GetCurrentProcessId();

BOOL SetWindowText(HWND hwnd, const char* text);
int32_t GetWindowText(HWND hwnd, char* text, int32_t size);
int32_t GetWindowTextLength(HWND hwnd);
intptr_t GetWindowLongPtr(HWND hwnd, int32_t index);
intptr_t SetWindowLongPtr(HWND hwnd, int32_t index, intptr_t value);

BOOL ShowWindow(HWND hwnd, int32_t command);
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int32_t x, int32_t y, int32_t cx, int32_t cy, UINT flags);
BOOL MoveWindow(HWND hwnd, int32_t x, int32_t y, int32_t width, int32_t height, BOOL repaint);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL GetWindowRect(HWND hwnd, RECT* rect);
BOOL GetClientRect(HWND hwnd, RECT* rect);
BOOL ScreenToClient(HWND hwnd, POINT* point);
BOOL ClientToScreen(HWND hwnd, POINT* point);
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND GetForegroundWindow();
BOOL SetForegroundWindow(HWND hwnd);
BOOL EnumWindows(WNDENUMPROC proc, LPARAM lParam);
// Recorded only: one thread's input follows another's.
BOOL AttachThreadInput(DWORD from, DWORD to, BOOL attach);

LRESULT SendMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// 0 when the call failed or timed out (the last error says which); else the
// answer in *result.
LRESULT SendMessageTimeout(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, UINT flags, UINT timeout,
                           uintptr_t* result);
BOOL PostMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int32_t exitCode);
BOOL GetMessage(MSG* msg, HWND hwnd, UINT first, UINT last);
BOOL PeekMessage(MSG* msg, HWND hwnd, UINT first, UINT last, UINT remove);
BOOL WaitMessage();
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessage(const MSG* msg);
LRESULT DefWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
UINT RegisterWindowMessage(const char* name);
DWORD GetMessagePos();

uintptr_t SetTimer(HWND hwnd, uintptr_t id, UINT milliseconds, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, uintptr_t id);
// Virtual milliseconds since the machine started, wrapping.
DWORD GetTickCount();

// High bit set while the key is down.
int16_t GetKeyState(int32_t key);
BOOL GetCursorPos(POINT* point);

// Stock cursors (the hand among them); SetCursor records the cursor shown.
inline const char* const IDC_ARROW = reinterpret_cast<const char*>(32512);
inline const char* const IDC_IBEAM = reinterpret_cast<const char*>(32513);
inline const char* const IDC_WAIT = reinterpret_cast<const char*>(32514);
inline const char* const IDC_HAND = reinterpret_cast<const char*>(32649);
HCURSOR LoadCursor(HINSTANCE instance, const char* name);
HCURSOR SetCursor(HCURSOR cursor);

// Help requests are recorded.
BOOL WinHelp(HWND hwnd, const char* file, UINT command, uintptr_t data);

// Named mutexes (closed by CloseHandle or at the process's end).
HANDLE CreateMutex(win32::SECURITY_ATTRIBUTES* attributes, BOOL initialOwner, const char* name);

// Every window is a recipient of its process's device notifications: they
// arrive as WM_DEVICECHANGE on the window's own thread.
using win32::RegisterDeviceNotification;
using win32::UnregisterDeviceNotification;

// The command-line arguments of the calling process, as it was started.
int32_t ArgumentCount();
const char* Argument(int32_t index);
HINSTANCE GetModuleHandle(const char* name);

} // namespace ui
