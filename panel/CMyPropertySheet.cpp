/*
 * The panel's main window: a property sheet with the settings and MIDI pages, an optional
 * quick-start page and the carried pages. After OnInitDialog, a timer polls the device state while
 * a device is present, and device-interface notifications add or remove device paths. Setting
 * needUpdate makes the next tick count the units and tell every page whether a main unit is
 * present. Closing, and OK without Shift, only hide the sheet; it stays hidden until ShowSheet or
 * the are-you-me message shows it.
 */
#include "panel/CMyPropertySheet.h"

#include "busdriver/windows/TarroDeviceInterface.h"
#include "panel/PanelIds.h"
#include "panel/PanelMessages.h"
#include "platform/mfc/Runtime.h"
#include "platform/ui/Resources.h"
#include "platform/ui/User.h"
#include "platform/win32/DebugOutput.h"
#include "platform/win32/LastError.h"
#include "platform/win32/SetupApi.h"

#include <cstdio>

namespace panel {

VEXA_IMPLEMENT_DYNCREATE(CMyPropertySheet)

namespace {

bool ShiftHeld()
{
    return ui::GetKeyState(ui::VK_SHIFT) < 0;
}

} // namespace

CMyPropertySheet::CMyPropertySheet(ui::UINT captionId, SheetExtras extras)
    : CPropertySheet(captionId), mCarriedPages(std::move(extras.pages)), mCarryMixer(extras.mixer)
{
    // needUpdate starts true so the first timer tick runs the presence pass.
    needUpdate = true;
    mDevicePresent = false;
    AddPage(&mSettingsPage);
    AddPage(&mMidiPage);
    // Pages are added before SetActivePage(0), so page 0 is the settings page.
    if (mShowQuickStart) {
        AddPage(&mQuickStartPage);
    }
    AddCarriedPages();
    SetActivePage(0);

    OnMessage(ui::WM_TIMER, [this](ui::WPARAM, ui::LPARAM) {
        OnPollTimer();
        return Default();
    });
    OnMessage(ui::WM_DESTROY, [this](ui::WPARAM, ui::LPARAM) {
        // The default destroy runs first, then the poll timer is killed.
        const ui::LRESULT result = Default();
        KillTimer(mTimerId);
        return result;
    });
    OnMessage(ui::WM_WINDOWPOSCHANGING, [this](ui::WPARAM, ui::LPARAM lParam) {
        // Hidden means hidden, whoever asks for the show.
        if (!mVisible && lParam != 0) {
            reinterpret_cast<ui::WINDOWPOS*>(lParam)->flags &= ~ui::SWP_SHOWWINDOW;
        }
        return Default();
    });
    OnMessage(ui::WM_SYSCOMMAND, [this](ui::WPARAM command, ui::LPARAM lParam) { return OnSysCommand(command, lParam); });
    OnCommandId(ui::ID_APPLY_NOW, [this] {
        // Every change is already sent; Apply only reads the controls back.
        if (mfc::CPropertyPage* page = GetActivePage(); page != nullptr && page->m_hWnd != nullptr) {
            page->UpdateData(ui::TRUE);
        }
    });
    OnMessage(ui::WM_DEVICECHANGE, [this](ui::WPARAM event, ui::LPARAM record) { return OnDeviceChange(event, record); });
    const ui::UINT areYouMe = CurrentPanelMessages().mAreYouMe;
    // The answer is the message's own value, which lets a sender recognise this window.
    OnMessage(areYouMe, [this, areYouMe](ui::WPARAM, ui::LPARAM) {
        if (!mVisible) {
            ShowSheet(true);
        }
        return ui::LRESULT(areYouMe);
    });
    OnMessage(ui::WM_KICKIDLE, [this](ui::WPARAM, ui::LPARAM) {
        // Idle time is passed on to each direct child window of the sheet.
        for (ui::HWND child = ui::GetWindow(m_hWnd, ui::GW_CHILD); child != nullptr; child = ui::GetWindow(child, ui::GW_HWNDNEXT)) {
            ui::SendMessage(child, ui::WM_KICKIDLE, 0, 0);
        }
        return ui::LRESULT(0);
    });
}

CMyPropertySheet::~CMyPropertySheet()
{
    win32::OutputDebugStringA("Shutting service down");
    if (mDeviceNotification != nullptr) {
        ui::UnregisterDeviceNotification(mDeviceNotification);
        mDeviceNotification = nullptr;
    }
    // The pages and the status line go with the members; the library's part
    // closes no handle: the process's end does.
}

ui::BOOL CMyPropertySheet::OnInitDialog()
{
    const ui::BOOL result = CPropertySheet::OnInitDialog();
    ui::RECT client;
    GetClientRect(&client);
    // The status line is a 350 by 24 strip, 6 from the left and 30 up from the bottom of the
    // client area.
    const ui::RECT line{client.left + 6, client.bottom - 30, client.left + 6 + 350, client.bottom - 30 + 24};
    mStatusLine.CreateEx(ui::WS_EX_CLIENTEDGE, "STATIC", "", ui::WS_CHILD | ui::WS_BORDER | ui::WS_TABSTOP, line, this, 0);
    mStatusLine.SetFont(GetFont(), ui::TRUE);
    SendMessage(ui::WM_SETICON, 1, reinterpret_cast<ui::LPARAM>(ui::LoadIcon(nullptr, kIconPanel)));
    ui::ShowWindow(ui::GetDlgItem(m_hWnd, ui::IDCANCEL), ui::SW_HIDE);
    for (int id : {ui::IDOK, ui::ID_APPLY_NOW, ui::IDHELP}) {
        const ui::HWND button = ui::GetDlgItem(m_hWnd, id);
        ui::RECT rect;
        ui::GetWindowRect(button, &rect);
        ui::POINT topLeft{rect.left, rect.top};
        ui::ScreenToClient(m_hWnd, &topLeft);
        // Each button moves right by three of its widths plus 18: a 75-wide button moves 243.
        const ui::LONG shift = 3 * rect.Width() + 18;
        ui::MoveWindow(button, topLeft.x + shift, topLeft.y, rect.Width(), rect.Height(), ui::TRUE);
    }
    // The returned id is kept for the KillTimer in WM_DESTROY.
    mTimerId = SetTimer(kPollTimerId, kPollMilliseconds);
    ui::DEV_BROADCAST_DEVICEINTERFACE filter{};
    filter.dbcc_size = sizeof filter;
    filter.dbcc_devicetype = ui::DBT_DEVTYP_DEVICEINTERFACE;
    filter.dbcc_classguid = windows::GUID_TarroDeviceInterface;
    // Arrivals and removals of the Tarro interface class come to this window; the destructor
    // unregisters them.
    mDeviceNotification = ui::RegisterDeviceNotification(m_hWnd, &filter, ui::DEVICE_NOTIFY_WINDOW_HANDLE);
    // Mode 1 is stored, then the interfaces already present are enumerated.
    OpenDevices(1);
    OpenCarriedWindows();
    return result;
}

int CMyPropertySheet::OpenDevices(int mode)
{
    mOpenMode = mode;
    EnumerateDeviceInterfaces(windows::GUID_TarroDeviceInterface);
    return 0;
}

void CMyPropertySheet::PollState()
{
    // A call made while a poll is running returns at once, so polls never nest.
    if (mPolling) {
        return;
    }
    mPolling = true;
    TarroWinDriverInterface::PollState();
    mPolling = false;
}

void CMyPropertySheet::SetVersionTexts(bool numbers)
{
    if (!numbers) {
        mSettingsPage.mRegisterText = "Register:";
        mSettingsPage.mHardwareText = "Hardware:";
        mSettingsPage.mArmText = "ARM:";
        mSettingsPage.mFpgaText = "FPGA:";
        return;
    }
    const protocol::StatusBlock& status = mReportedStatus;
    // Register shows the low 16 bits, hardware bits 16 to 23, and ARM and FPGA the low byte: a
    // hardware word 0x00030005 shows as 3.
    mSettingsPage.mRegisterText.Format("Register: %d", int(status.mRegisterVersion & 0xFFFF));
    mSettingsPage.mHardwareText.Format("Hardware: %d", int((status.mHardwareVersion >> 16) & 0xFF));
    mSettingsPage.mArmText.Format("ARM: %d", int(status.mArmVersion & 0xFF));
    mSettingsPage.mFpgaText.Format("FPGA: %d", int(status.mFpgaVersion & 0xFF));
}

void CMyPropertySheet::OnPollTimer()
{
    if (mDevicePresent) {
        // State is polled on every tick while a device is present; the presence pass below runs
        // once for each time needUpdate is set.
        PollState();
    }
    if (!needUpdate) {
        return;
    }
    needUpdate = false;
    const int brios = CountBrioUnits();
    const int tarros = IsMainUnitPresent();
    char line[96];
    std::snprintf(line, sizeof line, "+++ needUpdate: tarros = %d, brios = %d\n", tarros, brios);
    win32::OutputDebugStringA(line);
    // Every page gets the same answer: present when at least one main unit is counted.
    mSettingsPage.OnDevicePresent(tarros > 0);
    mMidiPage.OnDevicePresent(tarros > 0);
    if (mShowQuickStart) {
        mQuickStartPage.OnDevicePresent(tarros > 0);
    }
    TellCarriedPresent(tarros > 0);
    // Without a main unit the reported fields are a departed unit's.
    SetVersionTexts(mDevicePresent && tarros > 0);
    if (mSettingsPage.m_hWnd != nullptr) {
        // The new version texts reach the settings controls only if the page's window exists.
        mSettingsPage.UpdateData(ui::FALSE);
    }
}

ui::LRESULT CMyPropertySheet::OnDeviceChange(ui::WPARAM event, ui::LPARAM record)
{
    // The platform's own broadcast carries no header.
    if (record == 0) {
        return ui::TRUE;
    }
    const auto* header = reinterpret_cast<const ui::DEV_BROADCAST_HDR*>(record);
    // Only device-interface broadcasts carry a path; other device types are ignored, and every
    // case answers TRUE.
    if (header->dbch_devicetype != ui::DBT_DEVTYP_DEVICEINTERFACE) {
        return ui::TRUE;
    }
    const char* path = reinterpret_cast<const ui::DEV_BROADCAST_DEVICEINTERFACE*>(record)->dbcc_name;
    std::string line = "*** devname = ";
    line += path;
    line += "\n";
    win32::OutputDebugStringA(line.c_str());
    if (event == ui::DBT_DEVICEREMOVECOMPLETE) {
        // Completed removal drops the path; events other than removal and arrival are ignored.
        RemoveDevicePath(path, "Before remove\n", "After remove\n");
    } else if (event == ui::DBT_DEVICEARRIVAL) {
        OnArrival(path);
    }
    return ui::TRUE;
}

void CMyPropertySheet::OnArrival(const char* path)
{
    // A fresh, empty info set serves only to check that the path opens as a device interface, and
    // it is destroyed on every path after creation.
    const win32::HDEVINFO set = win32::SetupDiCreateDeviceInfoList(nullptr, nullptr);
    if (set == win32::INVALID_HANDLE_VALUE) {
        return;
    }
    win32::SP_DEVICE_INTERFACE_DATA data{};
    data.cbSize = sizeof data;
    const win32::BOOL opened = win32::SetupDiOpenDeviceInterface(set, path, 0, &data);
    if (opened) {
        const win32::BOOL detailed = win32::SetupDiGetDeviceInterfaceDetail(
            set, &data, static_cast<win32::SP_DEVICE_INTERFACE_DETAIL_DATA_A*>(nullptr), 0, nullptr, nullptr);
        // A detail query without a buffer normally fails with ERROR_INSUFFICIENT_BUFFER; that
        // failure or success counts as a usable interface, while any other error drops the
        // arrival.
        if (detailed || win32::GetLastError() == win32::ERROR_INSUFFICIENT_BUFFER) {
            AddDevicePath(path);
        }
    }
    win32::SetupDiDestroyDeviceInfoList(set);
}

ui::LRESULT CMyPropertySheet::OnSysCommand(ui::WPARAM command, ui::LPARAM)
{
    // The low four bits of a system command are the system's own, so they are masked off. Close
    // without Shift only hides; with Shift it goes to the default handling and closes.
    if ((command & 0xFFF0) == ui::SC_CLOSE && !ShiftHeld()) {
        ShowSheet(false);
        return 0;
    }
    return Default();
}

ui::BOOL CMyPropertySheet::OnCommand(ui::WPARAM wParam, ui::LPARAM lParam)
{
    // Command handlers registered on the sheet, such as Apply, get the command first.
    if (CWnd::OnCommand(wParam, lParam)) {
        return ui::TRUE;
    }
    const ui::HWND control = reinterpret_cast<ui::HWND>(lParam);
    if (ui::HIWORD(wParam) == ui::BN_CLICKED && control != nullptr) {
        const ui::LRESULT code = ui::SendMessage(control, ui::WM_GETDLGCODE, 0, 0);
        const ui::DWORD type = ui::DWORD(ui::GetWindowLongPtr(control, ui::GWL_STYLE)) & ui::BS_TYPEMASK;
        const bool button = (code & ui::LRESULT(ui::DLGC_BUTTON | ui::DLGC_DEFPUSHBUTTON)) != 0;
        const bool push = type == ui::BS_PUSHBUTTON || type == ui::BS_DEFPUSHBUTTON || type == ui::BS_USERBUTTON ||
                          type == ui::BS_OWNERDRAW;
        // OK from a push-style button without Shift hides the sheet; Shift+OK falls through to the
        // sheet's usual OK handling.
        if (button && push && ui::LOWORD(wParam) == ui::IDOK && !ShiftHeld()) {
            ShowSheet(false);
            return ui::TRUE;
        }
    }
    return CPropertySheet::OnCommand(wParam, lParam);
}

void CMyPropertySheet::ShowSheet(bool show)
{
    // mVisible is set before ShowWindow so the WM_WINDOWPOSCHANGING check lets this show through.
    mVisible = show;
    ShowWindow(show ? ui::SW_SHOW : ui::SW_HIDE);
}

void CMyPropertySheet::BringSheetToFront()
{
    // A minimised sheet comes back at its own size: its layout is fixed.
    if (GetStyle() & ui::WS_MINIMIZE) {
        ShowWindow(ui::SW_RESTORE);
        UpdateWindow();
    }
    const ui::HWND foreground = ui::GetForegroundWindow();
    const ui::DWORD own = ui::GetCurrentThreadId();
    const ui::DWORD other = foreground == nullptr ? own : ui::GetWindowThreadProcessId(foreground, nullptr);
    if (other != own) {
        // Attaching to the foreground window's input thread lets SetForegroundWindow take effect;
        // the attachment is undone right after.
        ui::AttachThreadInput(other, own, ui::TRUE);
        SetForegroundWindow();
        ui::AttachThreadInput(other, own, ui::FALSE);
    } else {
        SetForegroundWindow();
    }
    ui::InvalidateRect(m_hWnd, nullptr, ui::TRUE);
}

int CMyPropertySheet::SetParameterIfOpen(uint32_t id, uint32_t value)
{
    // Nothing is sent to a closed device; 0 is answered instead.
    if (!IsOpen()) {
        return 0;
    }
    return int(SetParameter(id, value));
}

void CMyPropertySheet::PostToActivePage()
{
    if (mfc::CPropertyPage* page = GetActivePage(); page != nullptr && page->m_hWnd != nullptr) {
        // Posted, so the page handles it after the current message; a page without a window gets
        // nothing.
        page->PostMessage(kPrivatePageMessage, 0, 0);
    }
}

} // namespace panel
