/*
 * Declares the window system's integer aliases, opaque handle types, callback signatures and plain
 * value records, plus helpers that pack and unpack two 16-bit halves of a message parameter. Each
 * handle type is a pointer to its own incomplete struct, so passing an HBRUSH where an HFONT is
 * expected fails to compile.
 */
#pragma once
// The window system's types as the programs use them: handles, message
// parameters, rectangles and the message record. Text is UTF-8.

#include "platform/win32/DeviceNotification.h"
#include "platform/win32/Types.h"

#include <cstdint>

namespace ui {

using win32::BOOL;
using win32::DWORD;
using win32::FALSE;
using win32::HANDLE;
using win32::HWND;
using win32::TRUE;
using UINT = uint32_t;
using WORD = uint16_t;
using BYTE = uint8_t;
using LONG = int32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using ATOM = uint16_t;
using COLORREF = uint32_t;
using HINSTANCE = struct HINSTANCE__*;
using HMENU = struct HMENU__*;
using HCURSOR = struct HCURSOR__*;
using HICON = struct HICON__*;
using HBRUSH = struct HBRUSH__*;
using win32::HDEVNOTIFY;
using HDC = struct HDC__*;
using HGDIOBJ = struct HGDIOBJ__*;
using HFONT = struct HFONT__*;
using HBITMAP = struct HBITMAP__*;
using HPEN = struct HPEN__*;

using WNDPROC = LRESULT (*)(HWND, UINT, WPARAM, LPARAM);
using TIMERPROC = void (*)(HWND, UINT, uintptr_t, DWORD);
using WNDENUMPROC = BOOL (*)(HWND, LPARAM);

struct POINT {
    LONG x = 0;
    LONG y = 0;
    bool operator==(const POINT&) const = default;
};

struct SIZE {
    LONG cx = 0;
    LONG cy = 0;
    bool operator==(const SIZE&) const = default;
};

struct RECT {
    LONG left = 0;
    LONG top = 0;
    LONG right = 0;
    LONG bottom = 0;
    LONG Width() const { return right - left; }
    LONG Height() const { return bottom - top; }
    // Rectangles are half-open: {0, 0, 10, 10} contains (9, 9) but not (10, 0), and Width() is
    // right minus left, 10 here.
    bool Contains(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
    bool operator==(const RECT&) const = default;
};

struct MSG {
    HWND hwnd = nullptr;
    UINT message = 0;
    WPARAM wParam = 0;
    LPARAM lParam = 0;
    DWORD time = 0;
    POINT pt;
};

struct WINDOWPOS {
    HWND hwnd = nullptr;
    HWND hwndInsertAfter = nullptr;
    int32_t x = 0;
    int32_t y = 0;
    int32_t cx = 0;
    int32_t cy = 0;
    UINT flags = 0;
};

struct CREATESTRUCT {
    void* lpCreateParams = nullptr;
    HINSTANCE hInstance = nullptr;
    HMENU hMenu = nullptr;
    HWND hwndParent = nullptr;
    // The size fields come before the position fields, and cy before cx, so positional
    // initialization must follow this order.
    int32_t cy = 0;
    int32_t cx = 0;
    int32_t y = 0;
    int32_t x = 0;
    LONG style = 0;
    const char* lpszName = nullptr;
    const char* lpszClass = nullptr;
    DWORD dwExStyle = 0;
};

struct WNDCLASS {
    UINT style = 0;
    WNDPROC lpfnWndProc = nullptr;
    int32_t cbClsExtra = 0;
    int32_t cbWndExtra = 0;
    HINSTANCE hInstance = nullptr;
    HICON hIcon = nullptr;
    HCURSOR hCursor = nullptr;
    HBRUSH hbrBackground = nullptr;
    const char* lpszMenuName = nullptr;
    const char* lpszClassName = nullptr;
};

inline constexpr WORD LOWORD(uintptr_t value) { return WORD(value & 0xFFFF); }
inline constexpr WORD HIWORD(uintptr_t value) { return WORD((value >> 16) & 0xFFFF); }
inline constexpr uintptr_t MAKEWPARAM(WORD low, WORD high) { return uintptr_t(low) | (uintptr_t(high) << 16); }
// The halves are combined in uint32_t, so where LPARAM is wider than 32 bits a high word of 0x8000
// or more stays positive instead of being sign-extended.
inline constexpr LPARAM MAKELPARAM(WORD low, WORD high) { return LPARAM(uint32_t(low) | (uint32_t(high) << 16)); }
// The cast to int16_t restores the sign of a packed coordinate: MAKELPARAM(WORD(-5), 10) gives x
// -5 and y 10, where LOWORD would give 65531.
inline constexpr int16_t GET_X_LPARAM(LPARAM value) { return int16_t(value & 0xFFFF); }
inline constexpr int16_t GET_Y_LPARAM(LPARAM value) { return int16_t((value >> 16) & 0xFFFF); }

} // namespace ui
