#pragma once
// The LCD emulator's one window: the selected unit's 2 x 55 display text as
// green characters on black, on a desktop edge bar, fed by the client
// library's polling. Its state and face are kept per user.

#include "client/TarroWinDriverInterface.h"
#include "lcd/CAppBar.h"
#include "lcd/CAutoFont.h"

#include <array>
#include <cstddef>

namespace lcd {

using win32::WCHAR;
using win32::DEV_BROADCAST_HDR;
using win32::DEV_BROADCAST_DEVICEINTERFACE;

inline constexpr UINT kBarTemplate = 103;
inline constexpr UINT kContextMenu = 130;
inline constexpr UINT kStringWaiting = 4;
inline constexpr UINT kStringConnected = 5;
inline constexpr UINT kStringDisconnected = 6;
inline constexpr UINT kAboutIcon = 128;
inline constexpr UINT kCommandAlwaysOnTop = 32771;
inline constexpr UINT kCommandAutohide = 32772;
inline constexpr UINT kCommandAbout = 32773;
inline constexpr UINT kCommandExit = 32774;
inline constexpr UINT kCommandFadeText = 32775;
inline constexpr UINT kCommandSelectFont = 32776;
inline constexpr uintptr_t kFadeTimer = 100;
inline constexpr int32_t kRows = 2;
inline constexpr int32_t kRowCells = 55;
inline constexpr int32_t kCells = kRows * kRowCells;
inline constexpr const char* kRegistryKey = "Software\\Quorel\\Glimmer";

// The registered "are you me" message of the single-instance probe.
UINT AreYouMeMessage();

class CGlimmerBar : public CAppBar, public client::TarroWinDriverInterface {
public:
    // `resources` is the module every resource comes from (nullptr: the program's own).
    explicit CGlimmerBar(HINSTANCE resources = nullptr);
    ~CGlimmerBar() override;

    BOOL OnInitDialog() override;
    void OnCancel() override;
    void DoDataExchange(mfc::CDataExchange*) override {}
    void OnBarStateChange(bool proposed, int32_t edge) override;
    void OnDisplayText(const char* text) override;
    void OnDisplayTextW(const WCHAR* text) override;
    void OnControlProtocolChanged(uint32_t protocol) override;

    bool StoreCellChar(int32_t row, int32_t column, WCHAR character);
    // The cells from `text` (`length` units, the rest spaces); a 0 shows as a space.
    bool ShowText(const WCHAR* text, size_t length);
    void PaintLcd();
    void HandleDeviceChange(DWORD event, const DEV_BROADCAST_HDR* header);
    // The saved record, checked and repaired field by field against `defaults`.
    static AppBarState RepairBarState(const AppBarState& read, const AppBarState& defaults);
    // Reads "WindowPos" over the defaults and "DefaultFont" into the font.
    AppBarState LoadState(const AppBarState& defaults);
    void SaveState();
    void ToggleFlag(uint32_t AppBarState::*flag);
    LRESULT OnBarSizing(WPARAM side, RECT& rect) override;

    std::array<WCHAR, kCells> mCells;
    std::array<int32_t, kCells> mGlow{};
    int32_t mColumns = kRowCells;
    int32_t mLastProtocol = 0;
    bool mFadeTimerRunning = false;
    uintptr_t mFadeTimerId = 0;
    int32_t mLastMainCount = 0;
    mfc::CBrush mBackBrush;
    CAutoFont mFont;
    int32_t mInitialClientWidth = 0;
    int32_t mCharHeight = 0;
    HDEVNOTIFY mDeviceNotify = nullptr;
    HINSTANCE mResources = nullptr;

private:
    // The fitted font: fitting runs again only when one of its inputs changes.
    struct FitKey {
        LONG width = -1;
        LONG height = -1;
        int32_t columns = 0;
        LOGFONT font;
    };
    struct Fit {
        LONG height = 1;
        LONG charW = 0;
        LONG charH = 0;
    };
    Fit FitFont(HDC dc, LONG width, LONG height);
    void ShowString(UINT id);
    void OnTimerTick(uintptr_t id);
    void ShowContextMenu(POINT point);
    void ShowAbout();
    void SelectFont();

    FitKey mFitKey;
    Fit mFit;
};

} // namespace lcd
