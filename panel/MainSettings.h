#pragma once
// The Settings page: the unit-wide parameters, the versions and sync state.

#include "panel/CMyPropertyPage.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/GdiClasses.h"

namespace panel {

class MainSettings : public CMyPropertyPage {
public:
    MainSettings();
    ~MainSettings() override;

    void DoDataExchange(mfc::CDataExchange* dx) override;
    ui::BOOL OnInitDialog() override;
    void OnDevicePresent(bool present) override;

    // The slider and the threshold are shown through their controls.
    void SetLatencyPosition(int position);
    void SetThreshold(const char* text, int position);

    // Pixels of `transparent` become 1 in the mask and black in the logo, so
    // that an AND of the mask then an OR of the logo leaves them unpainted.
    // A transparent colour of 0 takes the logo's pixel (0, 0).
    static void BuildTransparencyMask(mfc::CBitmap& logo, mfc::CBitmap& mask, ui::COLORREF transparent);
    // A bitmap file into `bitmap`; FALSE when it cannot be read. Nothing calls it.
    static ui::BOOL LoadBitmapFile(const char* path, mfc::CBitmap& bitmap);

    // Controls.
    mfc::CButton mConverterDelayBox;
    mfc::CSpinButtonCtrl mThresholdSpin;
    mfc::CEdit mThresholdEdit;
    mfc::CComboBox mRateList;
    mfc::CComboBox mClockList;
    mfc::CComboBox mProtocolList;
    mfc::CSliderCtrl mLatencySlider;
    mfc::CButton mMasterFaderBox;
    mfc::CComboBox mCoaxList;
    // Bound values.
    mfc::CString mRegisterText = "Register: ";
    mfc::CString mHardwareText = "Hardware: ";
    mfc::CString mFpgaText = "FPGA: ";
    int mClockSelection = 0;
    int mProtocolSelection = 0;
    mfc::CString mArmText = "ARM: ";
    int mRateSelection = 0;
    mfc::CString mSyncText;
    int mConverterDelayCheck = 0;
    int mMasterFaderCheck = 0;
    int mCoaxSelection = 0;
    // The logo and its transparency mask.
    mfc::CBitmap mLogo;
    mfc::CBitmap mLogoMask;
    bool mInitialised = false;
    bool mPresent = false;
    bool mLedTest = false;
    bool mFaderTest = false;
    // Kept for a list no control of this dialog shows.
    int mParameter16Selection = 0;
    mfc::CComboBox mParameter16List;
    // What the callbacks last set, whether or not the controls exist yet.
    int mLatencyPosition = 0;
    mfc::CString mThresholdText = "-2.5";
    int mThresholdPosition = 5;

private:
    void MapHandlers();
    // Where a protocol choice goes: the main unit, else the expansion units.
    void SendProtocol(uint32_t value);
    void OnThresholdDelta(ui::NMHDR* header, ui::LRESULT* result);
    void OnLatencyScroll();
    void OnTestButton(bool& flag, uint32_t enable);
    void PaintLogo();

    ui::HBITMAP mBadge = nullptr;
};

} // namespace panel
