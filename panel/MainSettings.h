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
    ui::HBITMAP mBadge = nullptr;
};

} // namespace panel
