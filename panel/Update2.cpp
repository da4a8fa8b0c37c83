// The update page's rows, focus and idle handling, the identify request and
// the restart after an update.
#include "panel/Update2.h"

#include "panel/CMyPropertySheet.h"
#include "platform/mfc/Runtime.h"
#include "platform/ui/SystemShutdown.h"
#include "platform/ui/User.h"
#include "platform/win32/LastError.h"
#include "platform/win32/Synchronization.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace panel {

VEXA_IMPLEMENT_DYNCREATE(Update2)

namespace {

constexpr uint32_t kIdentifyLed = 91;
constexpr uint32_t kIdentifyMilliseconds = 300;
// A planned restart for a software upgrade.
constexpr ui::DWORD kRestartReason = 0x80000000u | 0x00030000u | 0x00000003u;

// Formats the low byte of the ARM and FPGA version words as "arm/fpga"; words 0x0112 and 0x0203
// give "18/3".
mfc::CString Versions(const protocol::StatusBlock& status)
{
    char text[32];
    std::snprintf(text, sizeof text, "%d/%d", int(status.mArmVersion & 0xFF), int(status.mFpgaVersion & 0xFF));
    return text;
}

// Only the fifteen row edits 1100 to 1114 count; 0, meaning no row, and the main row 1115 do not.
bool IsRow(int id) { return id >= kIdcFirstUpdateRow && id < kIdcFirstUpdateRow + kUpdateRows; }

} // namespace

// EN_SETFOCUS records the focused row edit in mFocusedEdit. Each idle pass turns that into
// mRowFocused, and UpdateDialogControls then has the 1386 handler enable Identify only while a row
// is focused.
Update2::Update2() : CMyPropertyPage(kDialogUpdate2)
{
    OnCommandId(kIdcUpdateAll, [this] { UpdateAllUnits(); });
    OnCommandId(kIdcUpdateOlder, [this] { UpdateOlderUnits(); });
    OnCommandId(kIdcIdentifyUnit, [this] { IdentifyUnit(); });
    for (int i = 0; i < kUpdateRows; ++i) {
        const int id = kIdcFirstUpdateRow + i;
        OnControl(ui::EN_SETFOCUS, ui::UINT(id), [this, id] { mFocusedEdit = id; });
    }
    OnMessage(ui::WM_KICKIDLE, [this](ui::WPARAM, ui::LPARAM) {
        OnIdle();
        return ui::LRESULT(0);
    });
    OnUpdateCommand(kIdcIdentifyUnit, [this](mfc::CCmdUI* update) { update->Enable(mRowFocused ? ui::TRUE : ui::FALSE); });
}

// Each row binds its edit both as a control and as name text, limited to 64 characters, and its
// versions go to the static 1397 + i.
void Update2::DoDataExchange(mfc::CDataExchange* dx)
{
    mfc::DDX_Control(dx, kIdcMainUpdateRow, mMainRow);
    mfc::DDX_Text(dx, kIdcMainUpdateRow, mMainName);
    mfc::DDV_MaxChars(dx, mMainName, 64);
    mfc::DDX_Text(dx, kIdcMainVersions, mMainVersions);
    for (int i = 0; i < kUpdateRows; ++i) {
        mfc::DDX_Control(dx, kIdcFirstUpdateRow + i, mRows[i]);
        mfc::DDX_Text(dx, kIdcFirstUpdateRow + i, mRowNames[i]);
        mfc::DDV_MaxChars(dx, mRowNames[i], 64);
        mfc::DDX_Text(dx, kIdcFirstRowVersions + i, mRowVersions[i]);
    }
    // 1396 is written by each message itself, once.
    mfc::DDX_Control(dx, kIdcUpdateLink, mLink);
}

ui::BOOL Update2::OnInitDialog()
{
    CMyPropertyPage::OnInitDialog();
    // Set before OnDevicePresent runs, since that returns early until the page is initialised; the
    // call replays the presence stored while the dialog did not yet exist.
    mInitialized = true;
    mLink.SetTarget(kUpdateLinkTarget);
    mMainRow.SetForeColor(0);
    OnDevicePresent(mUnitPresent);
    UpdateData(ui::FALSE);
    return ui::TRUE;
}

void Update2::OnDevicePresent(bool present)
{
    // Stored first, even when the page cannot yet show it, so OnInitDialog can apply it later.
    mUnitPresent = present;
    CMyPropertySheet* sheet = GetSheet();
    if (!mInitialized || m_hWnd == nullptr || sheet == nullptr) {
        return;
    }
    // The update buttons follow whether the sheet knows any unit at all, regardless of the
    // reported presence.
    const bool anyUnit = sheet->IsMainUnitPresent() != 0 || sheet->CountBrioUnits() != 0;
    for (int id : {kIdcUpdateAll, kIdcUpdateOlder}) {
        ui::EnableWindow(ui::GetDlgItem(m_hWnd, id), anyUnit ? ui::TRUE : ui::FALSE);
    }
    const bool main = present && sheet->IsMainUnitPresent() != 0;
    ui::EnableWindow(mMainRow.m_hWnd, main ? ui::TRUE : ui::FALSE);
    mMainName = main ? "error" : "";
    mMainVersions = main ? Versions(sheet->mReportedStatus) : mfc::CString();
    // Focus is reset and then given to the first row that holds a unit, so Identify works without
    // a click; with no units it stays 0.
    mFocusedEdit = 0;
    for (int i = 0; i < kUpdateRows; ++i) {
        const protocol::BrioRecord& record = sheet->mReportedBrioList.mRecords[i];
        const bool used = present && record.mSerial != 0;
        ui::EnableWindow(mRows[i].m_hWnd, used ? ui::TRUE : ui::FALSE);
        mRowNames[i] = used ? mfc::CString(std::string(record.mName, strnlen(record.mName, sizeof record.mName))) : "";
        // The filed units are in filing order, the rows in list order: the
        // row shows the unit with its serial.
        mRowVersions[i] = "";
        // Scans the filed status blocks for an open handle with this serial; when none matches,
        // the row's versions stay empty.
        for (int j = 0; used && j < kUpdateRows; ++j) {
            if (sheet->mBrioHandleList[j] != client::kNoHandle && sheet->mBrioStatus[j].mSerial == record.mSerial) {
                mRowVersions[i] = Versions(sheet->mBrioStatus[j]);
                break;
            }
        }
        if (used && mFocusedEdit == 0) {
            mFocusedEdit = kIdcFirstUpdateRow + i;
        }
    }
    UpdateData(ui::FALSE);
}

void Update2::OnIdle()
{
    mRowFocused = IsRow(mFocusedEdit);
    UpdateDialogControls(this, ui::FALSE);
}

// Sends the LED request for kIdentifyLed to the focused row's unit with 0 and, after 300 ms, with
// 1; the page's thread sleeps in between.
void Update2::IdentifyUnit()
{
    CMyPropertySheet* sheet = GetSheet();
    if (sheet == nullptr || !IsRow(mFocusedEdit)) {
        return;
    }
    // IsRow above guarantees the index mFocusedEdit - 1100 lies in 0 to 14.
    const protocol::BrioRecord& record = sheet->mReportedBrioList.mRecords[mFocusedEdit - kIdcFirstUpdateRow];
    sheet->SetBrioLed(protocol::BrioLedRequest{record.mSerial, kIdentifyLed, 0});
    win32::Sleep(kIdentifyMilliseconds);
    sheet->SetBrioLed(protocol::BrioLedRequest{record.mSerial, kIdentifyLed, 1});
}

void Update2::ShowStatus(const char* text)
{
    // The status static 1396 is not in DoDataExchange, so its text is set directly. UpdateWindow
    // paints at once, because the update runs block the thread between messages.
    mStatusText = text;
    ui::SetWindowText(ui::GetDlgItem(m_hWnd, kIdcUpdateStatus), text);
    UpdateData(ui::FALSE);
    UpdateWindow();
}

void Update2::Wait(uint32_t milliseconds) { win32::Sleep(milliseconds); }

// At once, with no question; a refused privilege ends it silently. The
// token is the process's pseudo handle and needs no closing.
void Update2::RestartComputer()
{
    win32::HANDLE token = nullptr;
    if (!ui::OpenProcessToken(ui::GetCurrentProcess(), ui::TOKEN_ADJUST_PRIVILEGES | ui::TOKEN_QUERY, &token)) {
        return;
    }
    ui::TOKEN_PRIVILEGES privileges;
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = ui::SE_PRIVILEGE_ENABLED;
    // SE_SHUTDOWN_NAME must be enabled in the process token before ExitWindowsEx may reboot.
    const bool found = ui::LookupPrivilegeValue(nullptr, ui::SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid);
    if (found) {
        ui::AdjustTokenPrivileges(token, ui::FALSE, &privileges, 0, nullptr, nullptr);
    }
    // AdjustTokenPrivileges can succeed without assigning the privilege, so only a last error of
    // ERROR_SUCCESS counts as granted.
    const bool granted = found && win32::GetLastError() == win32::ERROR_SUCCESS;
    if (granted) {
        ui::ExitWindowsEx(ui::EWX_REBOOT, kRestartReason);
    }
}

} // namespace panel
