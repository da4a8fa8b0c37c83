/*
 * Records each change callback of the driver interface as a {name, value} pair in mFired, in
 * firing order, and keeps copies of the payloads passed to the list and display callbacks. A test
 * makes its calls, then calls Take() to read and reset the record of callbacks so far. The copied
 * lists and texts accumulate separately, and Take leaves them untouched.
 */
#pragma once
// A client that notes every change callback as {name, value}, in the order
// they fire, and the reported copy each saw updated.

#include "client/TarroWinDriverInterface.h"

#include <string>
#include <vector>

namespace clienttest {

// The defaulted operator== lets tests compare whole vectors of Fired against an expected list.
struct Fired {
    std::string mName;
    uint32_t mValue;
    friend bool operator==(const Fired&, const Fired&) = default;
};

class RecordingClient : public client::TarroWinDriverInterface {
public:
    std::vector<Fired> mFired;
    std::vector<protocol::BrioList> mLists;
    std::vector<std::string> mTexts;
    std::vector<std::u16string> mTextsW;

    // Swapping with an empty vector returns everything recorded so far and leaves mFired empty for
    // the next step.
    std::vector<Fired> Take()
    {
        std::vector<Fired> fired;
        fired.swap(mFired);
        return fired;
    }

// #callback turns the method name into the recorded string. The value is widened to uint32_t, so
// the uint8_t callbacks record like the others.
#define VEXA_NOTE(callback, type) \
    void callback(type value) override { mFired.push_back({#callback, uint32_t(value)}); }
    VEXA_NOTE(OnClockSourceChanged, uint32_t)
    VEXA_NOTE(OnSampleRateChanged, uint32_t)
    VEXA_NOTE(OnControlProtocolChanged, uint32_t)
    VEXA_NOTE(OnParameter16Changed, uint32_t)
    VEXA_NOTE(OnLatencyChanged, uint32_t)
    VEXA_NOTE(OnParameter24Changed, uint32_t)
    VEXA_NOTE(OnParameter28Changed, uint32_t)
    VEXA_NOTE(OnMasterFaderModeChanged, uint32_t)
    VEXA_NOTE(OnOverloadThresholdChanged, uint32_t)
    VEXA_NOTE(OnParameter56Changed, uint32_t)
    VEXA_NOTE(OnCoaxSourceChanged, uint32_t)
    VEXA_NOTE(OnParameter48Changed, uint32_t)
    VEXA_NOTE(OnInputStreamMaskChanged, uint32_t)
    VEXA_NOTE(OnOutputStreamMaskChanged, uint32_t)
    VEXA_NOTE(OnParameter64Changed, uint32_t)
    VEXA_NOTE(OnConverterDelayChanged, uint32_t)
    VEXA_NOTE(OnCurrentSampleRateChanged, uint32_t)
    VEXA_NOTE(OnRegisterVersionChanged, uint32_t)
    VEXA_NOTE(OnFpgaVersionChanged, uint32_t)
    VEXA_NOTE(OnArmVersionChanged, uint32_t)
    VEXA_NOTE(OnHardwareVersionChanged, uint32_t)
    VEXA_NOTE(OnStatusWord32Changed, uint32_t)
    VEXA_NOTE(OnEnableFlagsChanged, uint32_t)
    VEXA_NOTE(OnMidiMappingChanged, uint32_t)
    VEXA_NOTE(OnUnitCountChanged, uint8_t)
    VEXA_NOTE(OnUnitIndexChanged, uint8_t)
    VEXA_NOTE(OnDeviceAliveChanged, uint8_t)
    VEXA_NOTE(OnUnitPresentChanged, uint8_t)
    VEXA_NOTE(OnAudioRunningChanged, uint8_t)
    VEXA_NOTE(OnMidiRunningChanged, uint8_t)
    VEXA_NOTE(OnSyncLockChanged, uint8_t)
    VEXA_NOTE(OnActiveClockChanged, uint8_t)
    VEXA_NOTE(OnIndicator52Changed, uint8_t)
    VEXA_NOTE(OnIndicator53Changed, uint8_t)
    VEXA_NOTE(OnIndicator54Changed, uint8_t)
    VEXA_NOTE(OnIndicator55Changed, uint8_t)
    VEXA_NOTE(OnParameter64CopyChanged, uint8_t)
#undef VEXA_NOTE
    void OnPanelToggle() override { mFired.push_back({"OnPanelToggle", 0}); }
    // The recorded value is the serial of the first record only; the whole list is kept in mLists.
    void OnBrioListChanged(const protocol::BrioList& list) override
    {
        mFired.push_back({"OnBrioListChanged", list.mRecords[0].mSerial});
        mLists.push_back(list);
    }
    // The value is 0; the text is copied into a std::string during the call, so the caller's
    // buffer may change afterwards.
    void OnDisplayText(const char* text) override
    {
        mFired.push_back({"OnDisplayText", 0});
        mTexts.emplace_back(text);
    }
    void OnDisplayTextW(const client::WCHAR* text) override
    {
        mFired.push_back({"OnDisplayTextW", 0});
        mTextsW.emplace_back(text);
    }
};

} // namespace clienttest
