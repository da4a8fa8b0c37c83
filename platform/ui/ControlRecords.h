/*
 * Plain records mirroring the platform's notification header, up-down notification, tab item and
 * tool info. NMUPDOWN embeds NMHDR as its first member, and the flag constants are meant for the
 * mask and uFlags fields.
 */
#pragma once
// The records controls exchange with their parents and owners.

#include "platform/ui/Types.h"

namespace ui {

struct NMHDR {
    HWND hwndFrom = nullptr;
    uintptr_t idFrom = 0;
    UINT code = 0;
};

struct NMUPDOWN {
    NMHDR hdr;
    int32_t iPos = 0;
    int32_t iDelta = 0;
};

struct TCITEM {
    UINT mask = 0;
    DWORD dwState = 0;
    DWORD dwStateMask = 0;
    const char* pszText = nullptr;
    int32_t cchTextMax = 0;
    int32_t iImage = -1;
    LPARAM lParam = 0;
};

inline constexpr UINT TCIF_TEXT = 0x1;
inline constexpr UINT TCIF_PARAM = 0x8;

struct TOOLINFO {
    // Defaults to the record's own size, so a record built here already carries a matching cbSize.
    UINT cbSize = sizeof(TOOLINFO);
    UINT uFlags = 0;
    HWND hwnd = nullptr;
    uintptr_t uId = 0;
    RECT rect;
    HINSTANCE hinst = nullptr;
    const char* lpszText = nullptr;
    LPARAM lParam = 0;
};

inline constexpr UINT TTF_IDISHWND = 0x1;
inline constexpr UINT TTF_SUBCLASS = 0x10;

} // namespace ui
