/*
 * Answers system metric and setting queries from fixed values and from the calling desktop's
 * SystemSettings, which each desktop creates on first use.
 */
#include "platform/ui/SystemSettings.h"

#include "platform/ui/AppBars.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/FrameMetrics.h"

namespace ui {

SystemSettings& Desktop::Settings()
{
    if (!mSettings) {
        mSettings = std::make_unique<SystemSettings>();
    }
    return *mSettings;
}

int32_t GetSystemMetrics(int32_t index)
{
    // Unknown indexes answer 0.
    switch (index) {
    case SM_CXSCREEN:
        return Desktop::kWidth;
    case SM_CYSCREEN:
        return Desktop::kHeight;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
        return 17;
    case SM_CYCAPTION:
        return kCaptionHeight;
    case SM_CXBORDER:
    case SM_CYBORDER:
        return 1;
    case SM_CYMENU:
        return 20;
    case SM_SWAPBUTTON:
        // This is the only metric read from the desktop's settings; the others are constants.
        return CallerDesktop("GetSystemMetrics").Settings().swapButtons ? 1 : 0;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
        return 4;
    default:
        return 0;
    }
}

BOOL SystemParametersInfo(UINT action, UINT, void* out, UINT)
{
    Desktop& desktop = CallerDesktop("SystemParametersInfo");
    // A null out answers FALSE, and the other parameters are not read.
    if (out == nullptr) {
        return FALSE;
    }
    switch (action) {
    case SPI_GETWORKAREA:
        *static_cast<RECT*>(out) = desktop.AppBars().WorkArea();
        return TRUE;
    case SPI_GETDRAGFULLWINDOWS:
        *static_cast<BOOL*>(out) = desktop.Settings().dragFullWindows ? TRUE : FALSE;
        return TRUE;
    default:
        return FALSE;
    }
}

int16_t GetAsyncKeyState(int32_t key)
{
    const SystemSettings& settings = CallerDesktop("GetAsyncKeyState").Settings();
    // Only the two mouse buttons are tracked, by their physical state whatever swapButtons says;
    // any other key reads as up.
    const bool down = key == VK_LBUTTON ? settings.leftDown : key == VK_RBUTTON ? settings.rightDown : false;
    // The high bit of a 16-bit value, so a held button reads as negative.
    return down ? int16_t(0x8000) : int16_t(0);
}

uint16_t GetUserDefaultUILanguage()
{
    return CallerDesktop("GetUserDefaultUILanguage").Settings().uiLanguage;
}

} // namespace ui
