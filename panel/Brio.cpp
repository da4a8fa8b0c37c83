/*
 * A property page that shows each Brio unit's name in one of kBrioRows edit rows and lets the user
 * rename, identify and reorder units. Every record is read from the owning sheet's reported list,
 * with a serial of 0 marking an empty row, and changes go back as sheet requests. Focus handlers
 * record the focused edit, the idle handler derives enable flags from it and from the edits' text,
 * and the update handlers read those flags. OnDevicePresent and ShowBrioList refill the rows,
 * touching the window only once the page is initialised.
 */
#include "panel/Brio.h"

#include "panel/CMyPropertySheet.h"
#include "platform/mfc/Runtime.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/MessageBox.h"
#include "platform/ui/User.h"
#include "platform/win32/Synchronization.h"
#include "protocol/BrioRequests.h"

#include <cstring>
#include <string>

namespace panel {

VEXA_IMPLEMENT_DYNCREATE(Brio)

mfc::CString BrioName(const protocol::BrioRecord& record)
{
    // Whatever arrives: no terminator is needed, and 63 bytes at most.
    size_t length = 0;
    // Stops at the first NUL or at kBrioNameLimit bytes, whichever comes first.
    while (length < size_t(kBrioNameLimit) && record.mName[length] != '\0') {
        ++length;
    }
    return mfc::CString(std::string(record.mName, length));
}

Brio::Brio() : CMyPropertyPage(kDialogBrio)
{
    OnCommandId(kIdcBrioUpdateNames, [this] { OnUpdateNames(); });
    // The edits show the names last shown again.
    OnCommandId(kIdcBrioRevert, [this] { UpdateData(ui::FALSE); });
    OnCommandId(kIdcBrioIdentify, [this] { OnIdentify(); });
    OnCommandId(kIdcBrioMoveDown, [this] {
        // Any row but the last may move down here; the button itself is enabled only when the next
        // row is in use.
        if (const int row = FocusedRow(); row >= 0 && row + 1 < kBrioRows) {
            Swap(row, row + 1);
        }
    });
    OnCommandId(kIdcBrioMoveUp, [this] {
        // Moving up needs a record in use in the row above.
        if (const int row = FocusedRow(); row > 0 && Record(row - 1).mSerial != 0) {
            Swap(row, row - 1);
        }
    });
    for (int row = 0; row < kBrioRows; ++row) {
        // row is captured by value, so each edit reports its own row.
        OnControl(ui::EN_SETFOCUS, ui::UINT(kIdcFirstBrioName + row), [this, row] { mFocusedEdit = NameEdit(row); });
    }
    OnMessage(ui::WM_KICKIDLE, [this](ui::WPARAM, ui::LPARAM) {
        OnIdle();
        return ui::LRESULT(0);
    });
    OnUpdateCommand(kIdcBrioUpdateNames, [this](mfc::CCmdUI* update) { update->Enable(mNamesChanged); });
    OnUpdateCommand(kIdcBrioRevert, [this](mfc::CCmdUI* update) { update->Enable(mNamesChanged); });
    OnUpdateCommand(kIdcBrioIdentify, [this](mfc::CCmdUI* update) { update->Enable(mRowFocused); });
    OnUpdateCommand(kIdcBrioMoveDown, [this](mfc::CCmdUI* update) { update->Enable(mCanMoveDown); });
    OnUpdateCommand(kIdcBrioMoveUp, [this](mfc::CCmdUI* update) { update->Enable(mCanMoveUp); });
}

ui::HWND Brio::NameEdit(int row) const
{
    return ui::GetDlgItem(m_hWnd, kIdcFirstBrioName + row);
}

protocol::BrioRecord Brio::Record(int row) const
{
    CMyPropertySheet* sheet = GetSheet();
    // Without a sheet, or for an out-of-range row, the record is zeroed, which reads as an empty
    // row.
    if (sheet == nullptr || row < 0 || row >= kBrioRows) {
        return protocol::BrioRecord{};
    }
    return sheet->mReportedBrioList.mRecords[row];
}

int Brio::FocusedRow() const
{
    for (int row = 0; mFocusedEdit != nullptr && row < kBrioRows; ++row) {
        if (NameEdit(row) == mFocusedEdit) {
            return row;
        }
    }
    return -1;
}

void Brio::DoDataExchange(mfc::CDataExchange* dx)
{
    mfc::DDX_Control(dx, kIdcBrioLink, mHyperLink);
    for (int row = 0; row < kBrioRows; ++row) {
        mfc::DDX_Text(dx, kIdcFirstBrioName + row, mNames[row]);
        // Names are limited to kBrioNameLimit characters when they are read back.
        mfc::DDV_MaxChars(dx, mNames[row], kBrioNameLimit);
    }
}

ui::BOOL Brio::OnInitDialog()
{
    CMyPropertyPage::OnInitDialog();
    // Set before OnDevicePresent, which otherwise returns early without filling the rows.
    mInitialized = true;
    mHyperLink.SetTarget(kPanelLinkTarget);
    OnDevicePresent(mUnitPresent);
    UpdateData(ui::FALSE);
    return ui::TRUE;
}

void Brio::OnDevicePresent(bool present)
{
    // Stored even before initialisation, so OnInitDialog can replay it.
    mUnitPresent = present;
    if (!mInitialized) {
        return;
    }
    mFocusedEdit = nullptr;
    for (int row = 0; row < kBrioRows; ++row) {
        const protocol::BrioRecord record = Record(row);
        const bool inUse = present && record.mSerial != 0;
        mNames[row] = inUse ? BrioName(record) : mfc::CString();
        ui::EnableWindow(NameEdit(row), inUse ? ui::TRUE : ui::FALSE);
        // Focus goes to the first row in use. With no unit present, no row is enabled and none is
        // focused.
        if (inUse && mFocusedEdit == nullptr) {
            mFocusedEdit = NameEdit(row);
        }
    }
    UpdateData(ui::FALSE);
}

// records must hold kBrioRows entries. The edits are redrawn only while the page is active and has
// a window.
void Brio::ShowBrioList(const protocol::BrioRecord* records)
{
    for (int row = 0; row < kBrioRows; ++row) {
        mNames[row] = records[row].mSerial != 0 ? BrioName(records[row]) : mfc::CString();
        if (mInitialized) {
            ui::EnableWindow(NameEdit(row), records[row].mSerial != 0 ? ui::TRUE : ui::FALSE);
        }
    }
    if (mActive && m_hWnd != nullptr) {
        UpdateData(ui::FALSE);
        Invalidate(ui::TRUE);
    }
}

void Brio::OnIdle()
{
    mNamesChanged = false;
    mRowFocused = false;
    mCanMoveDown = false;
    mCanMoveUp = false;
    for (int row = 0; row < kBrioRows; ++row) {
        char text[100] = {};
        ui::GetDlgItemText(m_hWnd, kIdcFirstBrioName + row, text, sizeof text);
        // Comparing with the last exchanged names flags a change as soon as any edit's text
        // differs; only the first 99 characters are read.
        if (mNames[row].Str() != text) {
            mNamesChanged = true;
        }
        if (mFocusedEdit != nullptr && NameEdit(row) == mFocusedEdit) {
            mRowFocused = true;
            mCanMoveUp = row > 0;
            // Moving down also needs the next row to be in use; moving up needs only a row above.
            mCanMoveDown = row < kBrioRows - 1 && Record(row + 1).mSerial != 0;
        }
    }
    // Runs the update handlers, which read the flags just computed.
    UpdateDialogControls(this, ui::FALSE);
}

void Brio::OnUpdateNames()
{
    // A failed validation stops the update before any request is sent.
    if (!UpdateData(ui::TRUE)) {
        return;
    }
    CMyPropertySheet* sheet = GetSheet();
    for (int row = 0; sheet != nullptr && row < kBrioRows; ++row) {
        const protocol::BrioRecord current = Record(row);
        if (current.mSerial == 0) {
            continue;
        }
        protocol::BrioRecord record{};
        record.mSerial = current.mSerial;
        // The zeroed record pads shorter names with NULs. A name of kBrioNameLimit bytes has no
        // terminator, which BrioName allows.
        std::memcpy(record.mName, mNames[row].Str().data(), std::min<size_t>(mNames[row].Str().size(), kBrioNameLimit));
        sheet->SetBrioRecord(record);
    }
    MessageBox("The Brio's Midi port name has been updated,\nand will become effective the next time\nyou power up the device.",
               "Brio Name Update", ui::MB_OK);
}

void Brio::OnIdentify()
{
    CMyPropertySheet* sheet = GetSheet();
    const int row = FocusedRow();
    if (sheet == nullptr || row < 0) {
        return;
    }
    const uint32_t serial = Record(row).mSerial;
    // Sends state 0 for the focused row's serial, then state 1 after the pause.
    sheet->SetBrioLed(protocol::BrioLedRequest{serial, kIdentifyLed, 0});
    // The page's thread waits while the LED is off.
    win32::Sleep(kIdentifyMilliseconds);
    sheet->SetBrioLed(protocol::BrioLedRequest{serial, kIdentifyLed, 1});
}

void Brio::Swap(int row, int other)
{
    CMyPropertySheet* sheet = GetSheet();
    if (sheet == nullptr) {
        return;
    }
    // Both units are named by serial; the new order comes from the sheet, not from the page's
    // edits.
    sheet->SwapBrioRecords(protocol::BrioSwapRequest{Record(row).mSerial, Record(other).mSerial});
    // The poll reports the reordered list.
    PollSheet();
}

} // namespace panel
