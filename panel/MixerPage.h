#pragma once
// The mixer window: a level slider, a pan slider and two switches per
// channel strip, and the master level. Sliders send through the sheet's
// client part; the switches send nothing and poll.

#include "platform/mfc/Controls.h"
#include "platform/mfc/Dialog.h"
#include "platform/ui/Resources.h"

#include <cstdint>

namespace panel {

class CMyPropertySheet;

inline constexpr ui::UINT kDialogMixer = 113;

enum : int32_t {
    kMixerChannels = 18,
    kMixerLevels = 19, // the channels and the master
    kIdcFirstLevelSlider = 1800,
    kIdcMasterSlider = 1818,
    kIdcFirstPanSlider = 1820,
    kIdcFirstSwitchA = 1840,
    kIdcFirstSwitchB = 1860,
    kIdcMixerHide = 1032,
};

class MixerPage : public mfc::CDialog {
public:
    // A null sheet is allowed: the sliders and switches then do nothing.
    explicit MixerPage(CMyPropertySheet* sheet = nullptr);

    ui::BOOL OnInitDialog() override;
    void DoDataExchange(mfc::CDataExchange* dx) override;
    virtual void OnDevicePresent(bool present);

    // State shown from outside.
    void ShowSwitchStates(uint32_t maskA, uint32_t maskB);
    void ShowPan(int channel, int value);
    void ShowLevel(int channel, int value);

    mfc::CSliderCtrl mPanSliders[kMixerChannels];
    mfc::CSliderCtrl mLevelSliders[kMixerLevels];
    int32_t mPanPos[kMixerChannels];
    // The level sent is 255 minus the position: the top is loudest.
    int32_t mLevelPos[kMixerLevels];
    int mSwitchA[kMixerChannels] = {};
    int mSwitchB[kMixerChannels] = {};
    CMyPropertySheet* mSheet;
    bool mInitialized = false;
    bool mUnitPresent = false;
    uint32_t mSwitchBMask = 0;
    uint32_t mSwitchAMask = 0;

private:
    ui::LRESULT OnLevelScroll(ui::WPARAM wParam, ui::LPARAM lParam);
    ui::LRESULT OnPanScroll(ui::WPARAM wParam, ui::LPARAM lParam);
    void OnSwitch(bool a, int channel);
    void Refresh();
};

// Template 113 is not among the panel's resources: a program that carries
// the mixer adds it to its own.
void AddMixerPageResources(ui::ResourceModule& module);

} // namespace panel
