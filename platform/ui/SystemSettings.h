#pragma once
// The desktop's system metrics and user settings: the screen, scroll bars,
// borders, the double-click area, the menu-bar height, full-window dragging,
// the mouse buttons (and whether they are swapped) and the session's
// user-interface language. A test or the rig changes the settings.

#include "platform/ui/Messages.h"
#include "platform/ui/Types.h"

namespace ui {

inline constexpr int32_t SM_CXSCREEN = 0;
inline constexpr int32_t SM_CYSCREEN = 1;
inline constexpr int32_t SM_CXVSCROLL = 2;
inline constexpr int32_t SM_CYHSCROLL = 3;
inline constexpr int32_t SM_CYCAPTION = 4;
inline constexpr int32_t SM_CXBORDER = 5;
inline constexpr int32_t SM_CYBORDER = 6;
inline constexpr int32_t SM_CYMENU = 15;
inline constexpr int32_t SM_SWAPBUTTON = 23;
inline constexpr int32_t SM_CXDOUBLECLK = 36;
inline constexpr int32_t SM_CYDOUBLECLK = 37;

inline constexpr UINT SPI_GETDRAGFULLWINDOWS = 0x0026;
inline constexpr UINT SPI_GETWORKAREA = 0x0030;

inline constexpr int32_t VK_RBUTTON = 0x02;

struct SystemSettings {
    bool dragFullWindows = true;
    bool swapButtons = false;
    // Physical buttons held down.
    bool leftDown = false;
    bool rightDown = false;
    uint16_t uiLanguage = 0x409;
};

int32_t GetSystemMetrics(int32_t index);
// SPI_GETWORKAREA fills a RECT, SPI_GETDRAGFULLWINDOWS a BOOL.
BOOL SystemParametersInfo(UINT action, UINT param, void* out, UINT winIni);
// High bit set while the physical button is down.
int16_t GetAsyncKeyState(int32_t key);
uint16_t GetUserDefaultUILanguage();

} // namespace ui
