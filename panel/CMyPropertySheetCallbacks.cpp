// The library's change callbacks, turned into the pages' state.
#include "panel/CMyPropertySheet.h"

#include "platform/ui/User.h"

#include <cstdio>

namespace panel {

// Clock source 3 maps to selection 1; every other value maps to 0.
void CMyPropertySheet::OnClockSourceChanged(uint32_t value)
{
    mSettingsPage.mClockSelection = value == 3 ? 1 : 0;
    RefreshSettings();
}

void CMyPropertySheet::OnSampleRateChanged(uint32_t value)
{
    // Only the four listed rates move the selection. Any other rate leaves the previous selection
    // in place, and the page is still refreshed.
    switch (value) {
    case 44100: mSettingsPage.mRateSelection = 0; break;
    case 48000: mSettingsPage.mRateSelection = 1; break;
    case 88200: mSettingsPage.mRateSelection = 2; break;
    case 96000: mSettingsPage.mRateSelection = 3; break;
    default: break;
    }
    RefreshSettings();
}

void CMyPropertySheet::OnControlProtocolChanged(uint32_t value)
{
    // Protocol values map out of order: 4 becomes 1, 5 becomes 2, 2 becomes 3 and 3 becomes 4.
    // Unlisted values, including 1, fall back to 0.
    int selection = 0;
    switch (value) {
    case 2: selection = 3; break;
    case 3: selection = 4; break;
    case 4: selection = 1; break;
    case 5: selection = 2; break;
    default: break;
    }
    mSettingsPage.mProtocolSelection = selection;
    RefreshSettings();
}

void CMyPropertySheet::OnParameter16Changed(uint32_t value)
{
    // 2 maps to 1, 3 maps to 2, and anything else maps to 0.
    mSettingsPage.mParameter16Selection = value == 2 ? 1 : value == 3 ? 2 : 0;
    RefreshSettings();
}

// Indices 1 to 7 become positions 0 to 6, so an index of 5 gives position 4.
void CMyPropertySheet::OnLatencyChanged(uint32_t value)
{
    // Any other index runs 256 frames in the bus driver, position 3.
    mSettingsPage.SetLatencyPosition(value >= 1 && value <= 7 ? int(value) - 1 : 3);
    RefreshSettings();
}

void CMyPropertySheet::OnMasterFaderModeChanged(uint32_t value)
{
    mSettingsPage.mMasterFaderCheck = value == 2 ? 1 : 0;
    RefreshSettings();
}

void CMyPropertySheet::OnOverloadThresholdChanged(uint32_t value)
{
    char text[32];
    // The value is in tenths and is shown negated: 65 reads "-6.5", and the slider position is
    // value / 5, which is 13.
    std::snprintf(text, sizeof text, "%1.1f", -double(value) / 10);
    mSettingsPage.SetThreshold(text, int(value / 5));
    RefreshSettings();
}

void CMyPropertySheet::OnCoaxSourceChanged(uint32_t value)
{
    // Coax source 1 selects entry 0; every other value selects entry 1.
    mSettingsPage.mCoaxSelection = value == 1 ? 0 : 1;
    RefreshSettings();
}

void CMyPropertySheet::OnInputStreamMaskChanged(uint32_t value)
{
    // When mShowQuickStart is false, the masks are dropped rather than stored for later.
    if (!mShowQuickStart) {
        return;
    }
    mQuickStartPage.SetInputMask(value);
    mQuickStartPage.RefreshIfActive();
}

void CMyPropertySheet::OnOutputStreamMaskChanged(uint32_t value)
{
    if (!mShowQuickStart) {
        return;
    }
    mQuickStartPage.SetOutputMask(value);
    mQuickStartPage.RefreshIfActive();
}

void CMyPropertySheet::OnConverterDelayChanged(uint32_t value)
{
    mSettingsPage.mConverterDelayCheck = value != 0 ? 1 : 0;
    RefreshSettings();
}

// Presence and versions: the next tick refreshes them.
void CMyPropertySheet::OnCurrentSampleRateChanged(uint32_t) { needUpdate = true; }
void CMyPropertySheet::OnRegisterVersionChanged(uint32_t) { needUpdate = true; }
void CMyPropertySheet::OnFpgaVersionChanged(uint32_t) { needUpdate = true; }
void CMyPropertySheet::OnArmVersionChanged(uint32_t) { needUpdate = true; }
void CMyPropertySheet::OnHardwareVersionChanged(uint32_t) { needUpdate = true; }
void CMyPropertySheet::OnStatusWord32Changed(uint32_t) { needUpdate = true; }
void CMyPropertySheet::OnUnitCountChanged(uint8_t) { needUpdate = true; }
void CMyPropertySheet::OnUnitIndexChanged(uint8_t) { needUpdate = true; }
void CMyPropertySheet::OnDeviceAliveChanged(uint8_t) { needUpdate = true; }
void CMyPropertySheet::OnUnitPresentChanged(uint8_t) { needUpdate = true; }
void CMyPropertySheet::OnAudioRunningChanged(uint8_t) { needUpdate = true; }
void CMyPropertySheet::OnMidiRunningChanged(uint8_t) { needUpdate = true; }
void CMyPropertySheet::OnActiveClockChanged(uint8_t) { needUpdate = true; }

// Enable flags change nothing here and do not request an update.
void CMyPropertySheet::OnEnableFlagsChanged(uint32_t) {}

void CMyPropertySheet::OnSyncLockChanged(uint8_t value)
{
    // Losing sync clears the text instead of showing a message.
    mSettingsPage.mSyncText = value != 0 ? "In Sync" : "";
    RefreshSettings();
}

// Values other than 4 and 5 leave the coax selection as it was. The settings are still refreshed,
// and the routing diagram still receives the value.
void CMyPropertySheet::OnIndicator54Changed(uint8_t value)
{
    // 5: the coax output carries S/PDIF 1:2; 4: it duplicates analog 1:2.
    if (value == 5) {
        mSettingsPage.mCoaxSelection = 0;
    } else if (value == 4) {
        mSettingsPage.mCoaxSelection = 1;
    }
    RefreshSettings();
    ShowRoute(&RoutingPage::mRoute54, value);
}

void CMyPropertySheet::OnMidiMappingChanged(uint32_t value)
{
    // A mapping change shows the sheet and switches to page index 1 unless the MIDI page is
    // already active, and only then hands the mapping over.
    ShowSheet(true);
    if (!mMidiPage.mActive) {
        SetActivePage(1);
    }
    mMidiPage.SetMapping(value);
}

void CMyPropertySheet::OnPanelToggle()
{
    // There are three cases: visible and in the foreground hides the sheet, visible but behind
    // another window raises it, and hidden raises and then shows it.
    const bool visible = IsWindowVisible() != 0;
    if (visible && ui::GetForegroundWindow() == m_hWnd) {
        ShowSheet(false);
    } else if (visible) {
        BringSheetToFront();
    } else {
        BringSheetToFront();
        ShowSheet(true);
    }
}

} // namespace panel
