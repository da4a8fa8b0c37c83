/*
 * Builds the bar window. The constructor picks the dialog template from the given resources and
 * routes window messages and menu commands to handlers. OnInitDialog then sets up the black
 * background, the font, the blank cells, the sizing steps and a default bar record, applies the
 * saved state and registers for device notifications. Each menu toggle copies the bar record,
 * flips one flag and applies the copy, so every change goes through ApplyBarState. Closing by the
 * system menu, by Exit or by cancel saves the state before the modal run ends.
 */
#include "lcd/CGlimmerBar.h"

#include "busdriver/windows/TarroDeviceInterface.h"
#include "lcd/CXFontDialog.h"
#include "platform/mfc/WinApp.h"
#include "platform/ui/FrameMetrics.h"
#include "platform/ui/Menus.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/NonClient.h"
#include "platform/ui/Painting.h"
#include "platform/ui/Resources.h"
#include "platform/ui/SystemSettings.h"
#include "platform/ui/User.h"

#include <cstring>

namespace lcd {

UINT AreYouMeMessage()
{
    // The same name gives the same message id in every process, which lets a running copy
    // recognise the probe.
    return ui::RegisterWindowMessage("VexaSCRIBBLE_UWM_ARE_YOU_ME");
}

CGlimmerBar::CGlimmerBar(HINSTANCE resources) : CAppBar(kBarTemplate, nullptr), mResources(resources)
{
    mCells.fill(u' ');
    needUpdate = true;
    mDevicePresent = false;
    if (const DialogTemplate* dialog = FindDialogTemplate(resources, kBarTemplate)) {
        SetTemplate(*dialog);
    } else {
        // No template in the current resources: the modal run fails at once.
        mTemplateId = 0xFFFF;
    }
    OnMessage(WM_PAINT, [this](WPARAM, LPARAM) {
        PaintLcd();
        return LRESULT(0);
    });
    // Each timer tick first runs the bar's own per-tick work and then the app-bar auto-hide
    // handling, whatever the timer id.
    OnMessage(WM_TIMER, [this](WPARAM id, LPARAM) {
        OnTimerTick(id);
        return OnBarTimer(id);
    });
    OnMessage(WM_SIZE, [this](WPARAM, LPARAM) {
        const LRESULT result = DefaultHandling();
        Invalidate(TRUE);
        return result;
    });
    OnMessage(WM_GETMINMAXINFO, [this](WPARAM, LPARAM lParam) {
        // These limits apply only while floating. The minimum width is half the initial client
        // width plus the frame, and heights are 4/55 of a width, so each of the 2 x 55 cells is
        // twice as tall as wide. With a 440-pixel client and no frame, the minimum is 220 by 16; a
        // 1100-pixel screen allows at most 80 in height.
        if (CurrentState() == kEdgeFloat) {
            RECT frame{};
            AdjustWindowRectEx(&frame, GetStyle(), FALSE, 0);
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            const LONG screenW = GetSystemMetrics(SM_CXSCREEN);
            info->ptMinTrackSize.x = mInitialClientWidth / 2 - frame.left + frame.right;
            info->ptMinTrackSize.y = 4 * info->ptMinTrackSize.x / 55 - frame.top + frame.bottom;
            info->ptMaxTrackSize.x = screenW;
            info->ptMaxTrackSize.y = 4 * screenW / 55 - frame.top + frame.bottom;
        }
        return DefaultHandling();
    });
    OnMessage(WM_CTLCOLORDLG, [this](WPARAM, LPARAM) {
        DefaultHandling();
        // Returning this brush paints the dialog background black; the bar owns the brush.
        return reinterpret_cast<LRESULT>(static_cast<HBRUSH>(mBackBrush));
    });
    OnMessage(WM_CONTEXTMENU, [this](WPARAM, LPARAM lParam) {
        ShowContextMenu(POINT{int16_t(LOWORD(uintptr_t(lParam))), int16_t(HIWORD(uintptr_t(lParam)))});
        return LRESULT(0);
    });
    OnMessage(WM_SYSCOMMAND, [this](WPARAM wParam, LPARAM) {
        // The low four bits of a system command are masked off before comparing with SC_CLOSE.
        if ((wParam & 0xFFF0) == SC_CLOSE) {
            OnCancel();
        }
        return DefaultHandling();
    });
    OnMessage(WM_DEVICECHANGE, [this](WPARAM event, LPARAM lParam) {
        HandleDeviceChange(DWORD(event), reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam));
        return LRESULT(TRUE);
    });
    // The reply is the probe's own message id, which is what ProbeInstanceWindow checks for.
    OnMessage(AreYouMeMessage(), [](WPARAM, LPARAM) { return LRESULT(AreYouMeMessage()); });
    OnCommandId(kCommandAutohide, [this] { ToggleFlag(&AppBarState::mAutoHide); });
    OnCommandId(kCommandFadeText, [this] { ToggleFlag(&AppBarState::mFadeText); });
    OnCommandId(kCommandAlwaysOnTop, [this] { ToggleFlag(&AppBarState::mAlwaysOnTop); });
    OnCommandId(kCommandSelectFont, [this] { SelectFont(); });
    OnCommandId(kCommandAbout, [this] { ShowAbout(); });
    OnCommandId(kCommandExit, [this] { OnCancel(); });
}

CGlimmerBar::~CGlimmerBar()
{
    if (mDeviceNotify != nullptr) {
        ui::UnregisterDeviceNotification(mDeviceNotify);
    }
}

BOOL CGlimmerBar::OnInitDialog()
{
    CAppBar::OnInitDialog();
    mFadeTimerRunning = false;
    mBackBrush.CreateSolidBrush(RGB(0, 0, 0));
    mFont.SetFaceName(GetUserDefaultUILanguage() == 0x411 ? "MS Gothic" : "Courier New");
    mFont.SetHeight(45);
    for (int32_t i = 0; i < kCells; ++i) {
        StoreCellChar(i / kRowCells, i % kRowCells, u' ');
    }
    ShowString(kStringWaiting);
    Invalidate(TRUE);

    mAllowFlags = 0x36;
    RECT client;
    GetClientRect(&client);
    mSizeStepX = 1;
    // Top and bottom thickness snaps to whole client heights, and a step of 1 leaves width free.
    mSizeStepY = client.Height();
    mInitialClientWidth = client.Width();

    AppBarState defaults;
    defaults.mSize = sizeof(AppBarState);
    defaults.mEdge = kEdgeBottom;
    defaults.mAutoHide = 1;
    defaults.mAlwaysOnTop = 1;
    defaults.mFadeText = 0;
    RECT docked = client;
    const DWORD style = GetStyle();
    // Caption and system menu are removed only while measuring, so the docked size is that of a
    // captionless frame; they are then restored.
    ModifyStyle(WS_CAPTION | WS_SYSMENU, 0);
    AdjustWindowRectEx(&docked, GetStyle(), FALSE, DWORD(ui::GetWindowLongPtr(m_hWnd, GWL_EXSTYLE)));
    ModifyStyle(0, style & (WS_CAPTION | WS_SYSMENU));
    const uint32_t dockW = uint32_t(docked.Width());
    const uint32_t dockH = uint32_t(docked.Height());
    // Entries 0 and 2 take the docked width and entries 1 and 3 take the height.
    defaults.mDockSize[0] = dockW;
    defaults.mDockSize[1] = dockH;
    defaults.mDockSize[2] = dockW;
    defaults.mDockSize[3] = dockH;
    RECT window;
    GetWindowRect(&window);
    defaults.mFloatRect[0] = window.left;
    defaults.mFloatRect[1] = window.top;
    // The floating rectangle keeps the window's left, top and bottom but is twice as wide; a
    // window spanning 100 to 400 gives a right edge of 700.
    defaults.mFloatRect[2] = 2 * window.right - window.left;
    defaults.mFloatRect[3] = window.bottom;

    ApplyBarState(LoadState(defaults));

    DEV_BROADCAST_DEVICEINTERFACE filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = windows::GUID_TarroDeviceInterface;
    // The notification handle is released in the destructor.
    mDeviceNotify = ui::RegisterDeviceNotification(m_hWnd, &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    EnumerateDeviceInterfaces(windows::GUID_TarroDeviceInterface);
    return TRUE;
}

void CGlimmerBar::OnCancel()
{
    // The state is saved while the window still exists, before the modal run ends.
    SaveState();
    EndDialog(IDCANCEL);
}

void CGlimmerBar::OnBarStateChange(bool, int32_t edge)
{
    if (edge == kEdgeFloat) {
        ModifyStyle(0, WS_CAPTION | WS_SYSMENU);
    } else {
        ModifyStyle(WS_CAPTION | WS_SYSMENU, 0);
    }
    // SWP_FRAMECHANGED makes the new style take effect on the frame without moving, resizing or
    // activating the window.
    ui::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    Invalidate(TRUE);
}

void CGlimmerBar::ToggleFlag(uint32_t AppBarState::*flag)
{
    AppBarState copy = mBarState;
    copy.mSize = sizeof(AppBarState);
    // Any nonzero value becomes 0, and 0 becomes 1.
    copy.*flag = copy.*flag ? 0 : 1;
    ApplyBarState(copy);
}

void CGlimmerBar::ShowContextMenu(POINT)
{
    const HMENU menu = LoadMenu(mResources, kContextMenu);
    if (menu == nullptr) {
        return;
    }
    CheckMenuItem(menu, kCommandAlwaysOnTop, mBarState.mAlwaysOnTop ? MF_CHECKED : MF_UNCHECKED);
    CheckMenuItem(menu, kCommandAutohide, mBarState.mAutoHide ? MF_CHECKED : MF_UNCHECKED);
    CheckMenuItem(menu, kCommandFadeText, mBarState.mFadeText ? MF_CHECKED : MF_UNCHECKED);
    SetForegroundWindow();
    RECT window;
    GetWindowRect(&window);
    const HMENU popup = GetSubMenu(menu, 0);
    const int32_t state = CurrentState();
    LONG top = 0;
    if (state == kEdgeTop) {
        top = window.bottom;
    } else {
        // The menu opens above the bar, with its height estimated as one menu-bar height per item
        // after the first. If that would leave the screen and the bar is not docked at the bottom,
        // it opens below instead.
        top = window.top - GetSystemMetrics(SM_CYMENU) * (GetMenuItemCount(popup) - 1);
        if (top < 0 && state != kEdgeBottom) {
            top = window.bottom;
        }
    }
    TrackPopupMenu(popup, TPM_LEFTALIGN | TPM_RIGHTBUTTON, window.left, top, 0, m_hWnd, nullptr);
    // An empty message lets the menu close as it should.
    PostMessage(WM_NULL);
    DestroyMenu(menu);
}

void CGlimmerBar::ShowAbout()
{
    MSGBOXPARAMS box;
    box.hwndOwner = m_hWnd;
    // When no language library was given, the current resource module supplies the icon.
    box.hInstance = mResources != nullptr ? mResources : mfc::AfxGetResourceHandle();
    box.lpszText = "Glimmer Version 1.80.\nQuorel";
    box.lpszCaption = "About Glimmer";
    box.dwStyle = MB_USERICON;
    box.lpszIcon = kAboutIcon;
    box.dwLanguageId = 0x400;
    ui::MessageBoxIndirect(&box);
}

void CGlimmerBar::SelectFont()
{
    LOGFONT initial;
    if (const HFONT dialogFont = GetFont()) {
        ui::GetObject(ToObject(dialogFont), sizeof initial, &initial);
    }
    initial.lfHeight = 12;
    std::memset(initial.lfFaceName, 0, sizeof initial.lfFaceName);
    const char* face = mFont.GetFaceName();
    // At most 31 characters of the bar's face are copied into the zeroed name, so it stays
    // terminated.
    std::memcpy(initial.lfFaceName, face, strnlen(face, sizeof initial.lfFaceName - 1));
    CXFontDialog dialog(&initial, CF_SCREENFONTS, nullptr, this);
    dialog.mCaption = "Select Glimmer Font";
    dialog.mFilterFlags = kKeepMonospacedFaces;
    if (dialog.DoModal() != IDOK) {
        return;
    }
    // Only the chosen height and face are taken from the dialog, and the font's other attributes
    // are kept.
    mFont.SetHeight(dialog.m_lf.lfHeight);
    mFont.SetFaceName(dialog.m_lf.lfFaceName);
    Invalidate(TRUE);
}

} // namespace lcd
