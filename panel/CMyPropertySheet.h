#pragma once
// The panel's one window and its driver client: the three pages, the 500 ms
// poll, the change callbacks turned into page contents, device arrival and
// removal, and hiding instead of closing.

#include "client/TarroWinDriverInterface.h"
#include "panel/FirmwareUpdateState.h"
#include "panel/MainSettings.h"
#include "panel/MidiProg.h"
#include "panel/MixerPage.h"
#include "panel/QuickStart.h"
#include "panel/RoutingPage.h"
#include "platform/mfc/Controls.h"
#include "platform/mfc/PropertySheet.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace panel {

// The pages and windows the panel does not construct by default, for a
// sheet that carries them; the panel program passes none.
struct SheetExtras {
    // Added after Quick Start, in this order.
    std::vector<std::unique_ptr<CMyPropertyPage>> pages;
    // The mixer, made modeless and unowned once the sheet is up.
    bool mixer = false;
};

class CMyPropertySheet : public mfc::CPropertySheet, public client::TarroWinDriverInterface {
public:
    explicit CMyPropertySheet(ui::UINT captionId = 5, SheetExtras extras = {});
    ~CMyPropertySheet() override;

    ui::BOOL OnInitDialog() override;
    ui::BOOL OnCommand(ui::WPARAM wParam, ui::LPARAM lParam) override;

    int OpenDevices(int mode) override;
    // One poll of this sheet at a time: a page's poll from inside a callback
    // returns at once, and the next tick reports what it would have.
    void PollState() override;

    void OnClockSourceChanged(uint32_t value) override;
    void OnSampleRateChanged(uint32_t value) override;
    void OnControlProtocolChanged(uint32_t value) override;
    void OnParameter16Changed(uint32_t value) override;
    void OnLatencyChanged(uint32_t value) override;
    void OnMasterFaderModeChanged(uint32_t value) override;
    void OnOverloadThresholdChanged(uint32_t value) override;
    void OnCoaxSourceChanged(uint32_t value) override;
    void OnInputStreamMaskChanged(uint32_t value) override;
    void OnOutputStreamMaskChanged(uint32_t value) override;
    void OnConverterDelayChanged(uint32_t value) override;
    void OnCurrentSampleRateChanged(uint32_t value) override;
    void OnRegisterVersionChanged(uint32_t value) override;
    void OnFpgaVersionChanged(uint32_t value) override;
    void OnArmVersionChanged(uint32_t value) override;
    void OnHardwareVersionChanged(uint32_t value) override;
    void OnStatusWord32Changed(uint32_t value) override;
    void OnEnableFlagsChanged(uint32_t value) override;
    void OnMidiMappingChanged(uint32_t value) override;
    void OnUnitCountChanged(uint8_t value) override;
    void OnUnitIndexChanged(uint8_t value) override;
    void OnDeviceAliveChanged(uint8_t value) override;
    void OnUnitPresentChanged(uint8_t value) override;
    void OnAudioRunningChanged(uint8_t value) override;
    void OnMidiRunningChanged(uint8_t value) override;
    void OnSyncLockChanged(uint8_t value) override;
    void OnActiveClockChanged(uint8_t value) override;
    // The routing indicators reach a carried routing page's diagram.
    void OnIndicator52Changed(uint8_t value) override;
    void OnIndicator53Changed(uint8_t value) override;
    void OnIndicator54Changed(uint8_t value) override;
    void OnIndicator55Changed(uint8_t value) override;
    void OnPanelToggle() override;
    void OnBrioListChanged(const protocol::BrioList& list) override;

    void ShowSheet(bool show);
    void BringSheetToFront();
    int SetParameterIfOpen(uint32_t id, uint32_t value);
    // Nothing calls it and no page handles the message.
    void PostToActivePage();

    mfc::CStatic mStatusLine;
    MainSettings mSettingsPage;
    MidiProg mMidiPage;
    QuickStart mQuickStartPage;
    bool mShowQuickStart = true;
    uintptr_t mTimerId = 0;
    ui::HDEVNOTIFY mDeviceNotification = nullptr;
    bool mVisible = true;
    // The firmware-update pages' state; nothing in the program fills it.
    FirmwareUpdateState mUpdateState;
    // The carried pages, in the order they were given.
    std::vector<std::unique_ptr<CMyPropertyPage>> mCarriedPages;
    bool mCarryMixer = false;
    std::unique_ptr<MixerPage> mMixer;

private:
    void OnPollTimer();
    ui::LRESULT OnDeviceChange(ui::WPARAM event, ui::LPARAM record);
    void OnArrival(const char* path);
    ui::LRESULT OnSysCommand(ui::WPARAM command, ui::LPARAM lParam);
    void RefreshSettings() { mSettingsPage.RefreshIfActive(); }
    void SetVersionTexts(bool numbers);
    // The carried pages and windows (their own file).
    void AddCarriedPages();
    void TellCarriedPresent(bool present);
    void OpenCarriedWindows();
    void ShowRoute(int32_t RoutingPage::*route, uint8_t value);

    bool mPolling = false;
};

inline constexpr ui::UINT kPrivatePageMessage = ui::WM_USER + 0x100;

} // namespace panel
