/*
 * Builds the table FireChangedFields walks on each poll. Every entry names a group, a byte offset
 * and a width of 4 or 1, plus a callback on TarroBaseDriverInterface. Settings entries compare
 * mSettings with mReportedSettings; all other entries compare mStatus with mReportedStatus.
 * MainUnit entries are skipped unless the polled handle is the main unit, while AnyUnit entries
 * fire for any polled unit. Callbacks within one poll fire in array order.
 */
#include "client/WatchedFields.h"

#include "client/TarroBaseDriverInterface.h"

#include <cstddef>

namespace client {

namespace {

using protocol::SettingsBlock;
using protocol::StatusBlock;
using Client = TarroBaseDriverInterface;

// The callback receives the four bytes as the host holds them, copied into a uint32_t.
#define VEXA_WORD(group, record, field, callback) \
    WatchedField{FieldGroup::group, offsetof(record, field), 4, [](Client& c, uint32_t v) { c.callback(v); }}
// Byte entries always take their offset from StatusBlock. The callback receives the byte cut back
// to uint8_t.
#define VEXA_BYTE(group, field, callback) \
    WatchedField{FieldGroup::group, offsetof(StatusBlock, field), 1, [](Client& c, uint32_t v) { c.callback(uint8_t(v)); }}

// The panel-toggle entry drops the value and fires once for each change of the count seen by a
// poll, not once per press. For example, a count going from 3 to 5 between two polls fires
// OnPanelToggle once. AttachMainUnit seeds the reported count, so a toggle from before attaching
// never fires.
const WatchedField kFields[] = {
    VEXA_WORD(Settings, SettingsBlock, mClockSource, OnClockSourceChanged),
    VEXA_WORD(Settings, SettingsBlock, mSampleRate, OnSampleRateChanged),
    VEXA_WORD(Settings, SettingsBlock, mControlProtocol, OnControlProtocolChanged),
    VEXA_WORD(Settings, SettingsBlock, mParameter16, OnParameter16Changed),
    VEXA_WORD(Settings, SettingsBlock, mLatency, OnLatencyChanged),
    VEXA_WORD(Settings, SettingsBlock, mParameter24, OnParameter24Changed),
    VEXA_WORD(Settings, SettingsBlock, mParameter28, OnParameter28Changed),
    VEXA_WORD(Settings, SettingsBlock, mInputStreamMask, OnInputStreamMaskChanged),
    VEXA_WORD(Settings, SettingsBlock, mOutputStreamMask, OnOutputStreamMaskChanged),
    VEXA_WORD(Settings, SettingsBlock, mParameter64, OnParameter64Changed),
    VEXA_WORD(Settings, SettingsBlock, mConverterDelay, OnConverterDelayChanged),
    VEXA_WORD(Settings, SettingsBlock, mMasterFaderMode, OnMasterFaderModeChanged),
    VEXA_WORD(Settings, SettingsBlock, mOverloadThreshold, OnOverloadThresholdChanged),
    VEXA_WORD(Settings, SettingsBlock, mParameter48, OnParameter48Changed),
    VEXA_WORD(Settings, SettingsBlock, mCoaxSource, OnCoaxSourceChanged),
    VEXA_WORD(Settings, SettingsBlock, mParameter56, OnParameter56Changed),

    VEXA_BYTE(AnyUnit, mUnitCount, OnUnitCountChanged),
    VEXA_WORD(AnyUnit, StatusBlock, mEnableFlags, OnEnableFlagsChanged),
    VEXA_BYTE(AnyUnit, mDeviceAlive, OnDeviceAliveChanged),
    VEXA_BYTE(AnyUnit, mPresent, OnUnitPresentChanged),

    VEXA_WORD(MainUnit, StatusBlock, mSampleRate, OnCurrentSampleRateChanged),
    VEXA_WORD(MainUnit, StatusBlock, mRegisterVersion, OnRegisterVersionChanged),
    VEXA_WORD(MainUnit, StatusBlock, mFpgaVersion, OnFpgaVersionChanged),
    VEXA_WORD(MainUnit, StatusBlock, mArmVersion, OnArmVersionChanged),
    VEXA_WORD(MainUnit, StatusBlock, mHardwareVersion, OnHardwareVersionChanged),
    VEXA_WORD(MainUnit, StatusBlock, mStatusWord32, OnStatusWord32Changed),
    VEXA_WORD(MainUnit, StatusBlock, mMidiMapping, OnMidiMappingChanged),
    VEXA_BYTE(MainUnit, mUnitIndex, OnUnitIndexChanged),
    VEXA_BYTE(MainUnit, mAudioRunning, OnAudioRunningChanged),
    VEXA_BYTE(MainUnit, mMidiRunning, OnMidiRunningChanged),
    VEXA_BYTE(MainUnit, mSyncLock, OnSyncLockChanged),
    VEXA_BYTE(MainUnit, mActiveClock, OnActiveClockChanged),
    WatchedField{FieldGroup::MainUnit, offsetof(StatusBlock, mPanelToggleCount), 1, [](Client& c, uint32_t) { c.OnPanelToggle(); }},
    VEXA_BYTE(MainUnit, mIndicator52, OnIndicator52Changed),
    VEXA_BYTE(MainUnit, mIndicator53, OnIndicator53Changed),
    VEXA_BYTE(MainUnit, mIndicator54, OnIndicator54Changed),
    VEXA_BYTE(MainUnit, mIndicator55, OnIndicator55Changed),
    VEXA_BYTE(MainUnit, mParameter64Copy, OnParameter64CopyChanged),
};

#undef VEXA_WORD
#undef VEXA_BYTE

} // namespace

// The span covers a static array, so it stays valid for the whole program and its length is fixed
// at compile time.
std::span<const WatchedField> WatchedFields()
{
    return kFields;
}

} // namespace client
