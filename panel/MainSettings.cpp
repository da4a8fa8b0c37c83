/*
 * Builds the Settings page: it binds the controls to member values, sets their items and ranges
 * when the dialog starts, and enables them according to which units the sheet reports. The unit
 * can report values before the window exists. SetLatencyPosition and SetThreshold store such
 * values, and OnInitDialog replays them into the controls. OnDevicePresent likewise records
 * presence first and applies it only after mInitialised is set, which OnInitDialog does before it
 * calls it.
 */
#include "panel/MainSettings.h"

#include "panel/CMyPropertySheet.h"
#include "panel/PanelIds.h"
#include "platform/mfc/Runtime.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Resources.h"
#include "platform/ui/User.h"

namespace panel {

VEXA_IMPLEMENT_DYNCREATE(MainSettings)

MainSettings::MainSettings() : CMyPropertyPage(kDialogSettings)
{
    // Handlers are registered once per page object, before any window exists.
    MapHandlers();
}

MainSettings::~MainSettings()
{
    // The page owns the badge handle; the picture controls only display it.
    if (mBadge != nullptr) {
        ui::DeleteObject(reinterpret_cast<ui::HGDIOBJ>(mBadge));
    }
}

void MainSettings::DoDataExchange(mfc::CDataExchange* dx)
{
    mfc::DDX_Control(dx, kIdcConverterDelay, mConverterDelayBox);
    mfc::DDX_Control(dx, kIdcThresholdSpin, mThresholdSpin);
    mfc::DDX_Control(dx, kIdcThresholdEdit, mThresholdEdit);
    mfc::DDX_Control(dx, kIdcRateList, mRateList);
    mfc::DDX_Control(dx, kIdcClockList, mClockList);
    mfc::DDX_Control(dx, kIdcProtocolList, mProtocolList);
    mfc::DDX_Control(dx, kIdcLatencySlider, mLatencySlider);
    mfc::DDX_Text(dx, kIdcRegisterText, mRegisterText);
    mfc::DDX_Text(dx, kIdcHardwareText, mHardwareText);
    mfc::DDX_Text(dx, kIdcFpgaText, mFpgaText);
    // The CBIndex values are list positions, not protocol values; the handlers translate them, for
    // example clock index 1 sends 3 and any other index sends 1.
    mfc::DDX_CBIndex(dx, kIdcClockList, mClockSelection);
    mfc::DDX_CBIndex(dx, kIdcProtocolList, mProtocolSelection);
    mfc::DDX_Text(dx, kIdcArmText, mArmText);
    mfc::DDX_CBIndex(dx, kIdcRateList, mRateSelection);
    mfc::DDX_Text(dx, kIdcSyncText, mSyncText);
    mfc::DDX_Check(dx, kIdcConverterDelay, mConverterDelayCheck);
    mfc::DDX_Control(dx, kIdcMasterFader, mMasterFaderBox);
    mfc::DDX_Check(dx, kIdcMasterFader, mMasterFaderCheck);
    mfc::DDX_Control(dx, kIdcCoaxList, mCoaxList);
    mfc::DDX_CBIndex(dx, kIdcCoaxList, mCoaxSelection);
}

ui::BOOL MainSettings::OnInitDialog()
{
    CMyPropertyPage::OnInitDialog();
    // ProtocolFor maps list index 1 to code 4 and index 2 to code 5.
    ui::SendMessage(mProtocolList.m_hWnd, ui::CB_INSERTSTRING, 1, reinterpret_cast<ui::LPARAM>("Cubase LE"));
    ui::SendMessage(mProtocolList.m_hWnd, ui::CB_INSERTSTRING, 2, reinterpret_cast<ui::LPARAM>("Cubase SX / Nuendo"));
    // The list's selection was exchanged before the two items existed.
    mProtocolList.SetCurSel(mProtocolSelection);
    mThresholdSpin.SetRange(10, 0);
    mThresholdSpin.SetPos(5);
    mThresholdEdit.SetWindowText("-2.5");
    // A threshold the unit reported before the page existed wins.
    SetThreshold(mThresholdText, mThresholdPosition);
    // Each change is sent to the unit at once, so there is nothing for Cancel to undo.
    CancelToClose();
    // OnLatencyScroll sends position + 1, so slider position 3 sends latency 4.
    mLatencySlider.SetRange(0, 6, ui::FALSE);
    mLatencySlider.SetTicFreq(1);
    SetLatencyPosition(mLatencyPosition);
    // This must be set before OnDevicePresent below, which returns early while it is false.
    mInitialised = true;
    for (int id : {kIdcVersionGroup, kIdcRegisterText, kIdcArmText, kIdcHardwareText, kIdcFpgaText}) {
        ui::ShowWindow(ui::GetDlgItem(m_hWnd, id), ui::SW_SHOW);
    }
    // Earlier calls only recorded mPresent; this applies the enable state now that the controls
    // exist.
    OnDevicePresent(mPresent);
    mLogo.DeleteObject();
    mLogo.m_hObject = ui::ToObject(ui::LoadBitmap(nullptr, kBitmapLogo));
    // White becomes transparent; PaintLogo ANDs the mask and then ORs the logo.
    BuildTransparencyMask(mLogo, mLogoMask, ui::RGB(255, 255, 255));
    // The picture control shows the badge.
    mBadge = ui::LoadBitmap(nullptr, kBitmapBadge);
    for (ui::HWND child = ui::GetWindow(m_hWnd, ui::GW_CHILD); child != nullptr; child = ui::GetWindow(child, ui::GW_HWNDNEXT)) {
        // Only static controls without an id and with the bitmap style get the badge.
        if (ui::GetDlgCtrlID(child) == -1 && (ui::GetWindowLongPtr(child, ui::GWL_STYLE) & ui::SS_TYPEMASK) == ui::SS_BITMAP) {
            ui::SendMessage(child, ui::STM_SETIMAGE, 0, reinterpret_cast<ui::LPARAM>(mBadge));
        }
    }
    // TRUE lets the dialog manager give focus to the first control.
    return ui::TRUE;
}

void MainSettings::OnDevicePresent(bool present)
{
    // Recorded even before initialisation so that OnInitDialog can replay it.
    mPresent = present;
    CMyPropertySheet* sheet = GetSheet();
    if (!mInitialised || sheet == nullptr) {
        return;
    }
    const bool main = sheet->IsMainUnitPresent() != 0;
    // Only the protocol list can serve expansion units alone, through SendProtocol. With no main
    // unit and two expansion units, only that list is enabled.
    const bool any = main || sheet->CountBrioUnits() > 0;
    // The spin goes with its edit: without a unit a spin would show a
    // threshold nobody was told of.
    for (int id : {kIdcClockList, kIdcRateList, kIdcLatencySlider, kIdcThresholdEdit, kIdcThresholdSpin, kIdcConverterDelay,
                   kIdcMasterFader, kIdcCoaxList}) {
        ui::EnableWindow(ui::GetDlgItem(m_hWnd, id), main ? ui::TRUE : ui::FALSE);
    }
    ui::EnableWindow(mProtocolList.m_hWnd, any ? ui::TRUE : ui::FALSE);
}

void MainSettings::SetLatencyPosition(int position)
{
    mLatencyPosition = position;
    // Before the window exists, only the stored value changes.
    if (mLatencySlider.m_hWnd != nullptr) {
        mLatencySlider.SetPos(position);
    }
}

void MainSettings::SetThreshold(const char* text, int position)
{
    // Position n goes with text -n*0.5, so the default position 5 matches "-2.5".
    mThresholdText = text;
    mThresholdPosition = position;
    if (mThresholdEdit.m_hWnd != nullptr) {
        mThresholdEdit.SetWindowText(mThresholdText);
        mThresholdSpin.SetPos(position);
    }
}

} // namespace panel
