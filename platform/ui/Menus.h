#pragma once
// Menus: loaded from a resource module (its menus by id), pop-ups, check
// marks, and tracking a pop-up at a point for an owner. Tracking takes the
// choice a test or the rig scripted (an item's text, or none) and posts it
// to the owner as WM_COMMAND, as the user's click would.

#include "platform/ui/Types.h"

#include <string>
#include <vector>

namespace ui {

struct MenuItem {
    UINT id = 0;
    std::string text;
    bool separator = false;
    std::vector<MenuItem> popup;
};

struct MenuResource {
    std::vector<MenuItem> items;
};

inline constexpr UINT MF_BYCOMMAND = 0x0000;
inline constexpr UINT MF_UNCHECKED = 0x0000;
inline constexpr UINT MF_CHECKED = 0x0008;
inline constexpr UINT TPM_LEFTALIGN = 0x0000;
inline constexpr UINT TPM_RIGHTBUTTON = 0x0002;

// nullptr when the module has no such menu.
HMENU LoadMenu(HINSTANCE instance, UINT id);
BOOL DestroyMenu(HMENU menu);
HMENU GetSubMenu(HMENU menu, int32_t position);
int32_t GetMenuItemCount(HMENU menu);
// The previous state (MF_CHECKED or MF_UNCHECKED), or -1 when no item has the id.
DWORD CheckMenuItem(HMENU menu, UINT id, UINT check);
UINT GetMenuState(HMENU menu, UINT id, UINT flags);
BOOL TrackPopupMenu(HMENU menu, UINT flags, int32_t x, int32_t y, int32_t reserved, HWND owner, const RECT* rect);

} // namespace ui
