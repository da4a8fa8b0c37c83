#pragma once
// The rig's user-mode program as a client-library owner: it files the units
// the library finds, prints each change callback as it fires, and follows
// device arrival and removal from its notification queue as the panel does.

#include "client/TarroWinDriverInterface.h"
#include "platform/win32/NotificationQueue.h"

#include <cstdio>
#include <string>

namespace rig {

class RigClient : public client::TarroWinDriverInterface {
public:
    // Callbacks are printed to `out` (nullptr: kept quiet).
    explicit RigClient(std::FILE* out);

    // Handles one queued notification: arrival files the unit, removal
    // closes its handle. False for an entry that is not a device interface.
    bool HandleDeviceChange(const win32::DeviceChange& change);
    // The path this client opened for a handle ("" when none).
    std::string PathOf(client::HANDLE handle) const;
    uint32_t CallbacksFired() const { return mFired; }

#define VEXA_PRINT(callback, type) \
    void callback(type value) override { Print(#callback, uint32_t(value)); }
    VEXA_PRINT(OnClockSourceChanged, uint32_t)
    VEXA_PRINT(OnSampleRateChanged, uint32_t)
    VEXA_PRINT(OnControlProtocolChanged, uint32_t)
    VEXA_PRINT(OnParameter16Changed, uint32_t)
    VEXA_PRINT(OnLatencyChanged, uint32_t)
    VEXA_PRINT(OnParameter24Changed, uint32_t)
    VEXA_PRINT(OnParameter28Changed, uint32_t)
    VEXA_PRINT(OnMasterFaderModeChanged, uint32_t)
    VEXA_PRINT(OnOverloadThresholdChanged, uint32_t)
    VEXA_PRINT(OnParameter56Changed, uint32_t)
    VEXA_PRINT(OnCoaxSourceChanged, uint32_t)
    VEXA_PRINT(OnParameter48Changed, uint32_t)
    VEXA_PRINT(OnInputStreamMaskChanged, uint32_t)
    VEXA_PRINT(OnOutputStreamMaskChanged, uint32_t)
    VEXA_PRINT(OnParameter64Changed, uint32_t)
    VEXA_PRINT(OnConverterDelayChanged, uint32_t)
    VEXA_PRINT(OnCurrentSampleRateChanged, uint32_t)
    VEXA_PRINT(OnRegisterVersionChanged, uint32_t)
    VEXA_PRINT(OnFpgaVersionChanged, uint32_t)
    VEXA_PRINT(OnArmVersionChanged, uint32_t)
    VEXA_PRINT(OnHardwareVersionChanged, uint32_t)
    VEXA_PRINT(OnStatusWord32Changed, uint32_t)
    VEXA_PRINT(OnEnableFlagsChanged, uint32_t)
    VEXA_PRINT(OnMidiMappingChanged, uint32_t)
    VEXA_PRINT(OnUnitCountChanged, uint8_t)
    VEXA_PRINT(OnUnitIndexChanged, uint8_t)
    VEXA_PRINT(OnDeviceAliveChanged, uint8_t)
    VEXA_PRINT(OnUnitPresentChanged, uint8_t)
    VEXA_PRINT(OnAudioRunningChanged, uint8_t)
    VEXA_PRINT(OnMidiRunningChanged, uint8_t)
    VEXA_PRINT(OnSyncLockChanged, uint8_t)
    VEXA_PRINT(OnActiveClockChanged, uint8_t)
    VEXA_PRINT(OnIndicator52Changed, uint8_t)
    VEXA_PRINT(OnIndicator53Changed, uint8_t)
    VEXA_PRINT(OnIndicator54Changed, uint8_t)
    VEXA_PRINT(OnIndicator55Changed, uint8_t)
    VEXA_PRINT(OnParameter64CopyChanged, uint8_t)
#undef VEXA_PRINT
    void OnPanelToggle() override;
    void OnBrioListChanged(const protocol::BrioList& list) override;
    void OnDisplayTextW(const client::WCHAR* text) override;

private:
    void Print(const char* callback, uint32_t value);

    std::FILE* mOut;
    uint32_t mFired = 0;
};

} // namespace rig
