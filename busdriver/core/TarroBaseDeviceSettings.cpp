// Settings application: a change goes into the working and stored copies, and
// the settings pump brings the unit in line with the working copy, one
// asynchronous register write at a time.
#include "busdriver/core/TarroBaseDevice.h"

#include "busdriver/core/SettingsStep.h"
#include "protocol/BufferSize.h"
#include "protocol/ControlWord.h"
#include "protocol/Indicators.h"
#include "protocol/OverloadGain.h"
#include "protocol/UnitRegisters.h"
#include "protocol/ValueCodes.h"

#include <cstring>
#include <mutex>

namespace core {

namespace {

// The tag and version words: a block without them fails the validity rule at
// the next load, and every setting would be lost.
constexpr uint32_t kFirstStorableId = 8;

} // namespace

void TarroBaseDevice::StoreParameter(uint32_t id, uint32_t value)
{
    if (id < kFirstStorableId || id > protocol::kLastParameterId) {
        return;
    }
    {
        std::lock_guard guard(mSettingsLock);
        // Ids are byte offsets, aligned or not.
        std::memcpy(reinterpret_cast<uint8_t*>(&mWorkingSettings) + id, &value, sizeof value);
        std::memcpy(reinterpret_cast<uint8_t*>(&mStoredSettings) + id, &value, sizeof value);
    }
    if (mPlugged) {
        KickSettingsPump();
    }
}

void TarroBaseDevice::KickSettingsPump() { mSettingsPump.Kick(); }

StepResult TarroBaseDevice::ApplySettings()
{
    for (;;) {
        // An unplugged unit has no request handle left to write with; the next
        // plug-in starts over from a reset applied copy.
        if (!mPlugged) {
            return StepResult::Done;
        }
        SettingsStep step;
        {
            std::lock_guard guard(mSettingsLock);
            step = TakeSettingsStep(mWorkingSettings, mAppliedSettings);
        }
        const uint32_t value = step.mValue;
        switch (step.mKind) {
        case SettingsStepKind::None:
            return StepResult::Done;
        case SettingsStepKind::RateClock:
            mStatus.mActiveClock = uint8_t(value);
            mStatus.mSampleRate = step.mOther;
            NotifyStatusChange();
            SetStreamClock(value);
            SetStreamRate(step.mOther);
            // While audio runs the setters have broken the stream, and the
            // stream engine rewrites the registers itself.
            if (!mAudioRunning) {
                UpdateRateClockValues();
                return WriteSetting(protocol::kRegRateClock, mRateClockValue);
            }
            break;
        case SettingsStepKind::ControlProtocol:
            SetSurfaceMode(mSurface, uint8_t(protocol::SurfaceModeBit(value)));
            break;
        case SettingsStepKind::ConverterDelay:
            break; // the WDM streams read it from the applied copy
        case SettingsStepKind::Parameter16:
            return WriteSetting(protocol::kRegControl, protocol::Parameter16Word(value));
        case SettingsStepKind::Latency:
            if (!mAudioRunning) {
                SetBufferFrames(protocol::BufferFramesForLatency(value));
            } else {
                BufferSizeChanged();
            }
            break;
        case SettingsStepKind::StreamMask:
            StreamMasksChanged();
            break;
        case SettingsStepKind::MasterFaderMode:
            return WriteSetting(protocol::kRegControl, protocol::MasterFaderModeWord(value));
        case SettingsStepKind::OverloadThreshold:
            return WriteSetting(protocol::kRegOverload, protocol::OverloadRegisterValue(value));
        case SettingsStepKind::Parameter48: {
            const StepResult result = WriteSetting(protocol::kRegControl, protocol::Parameter48Word(value));
            if (result == StepResult::Issued) {
                protocol::SetIndicator(mStatus.mIndicator52, protocol::Indicator52(value, step.mOther));
                NotifyStatusChange();
            }
            return result;
        }
        case SettingsStepKind::CoaxSource: {
            const StepResult result = WriteSetting(protocol::kRegControl, protocol::CoaxSourceWord(value));
            if (result == StepResult::Issued) {
                protocol::SetIndicator(mStatus.mIndicator54, protocol::Indicator54(value));
                if (step.mOther == 4) {
                    protocol::SetIndicator(mStatus.mIndicator52, protocol::Indicator52(step.mOther, value));
                }
                NotifyStatusChange();
            }
            return result;
        }
        case SettingsStepKind::Parameter56: {
            const StepResult result = WriteSetting(protocol::kRegControl, protocol::Parameter56Word(value));
            if (result == StepResult::Issued) {
                protocol::SetIndicator(mStatus.mIndicator53, protocol::Indicator53(value));
                protocol::SetIndicator(mStatus.mIndicator55, protocol::Indicator55(value));
                NotifyStatusChange();
            }
            return result;
        }
        }
    }
}

StepResult TarroBaseDevice::WriteSetting(uint32_t offset, uint32_t value)
{
    mSettingsWriteWord = value;
    const uint32_t result = WriteQuadletAsync(Handle(RequestPurpose::Settings), offset, &mSettingsWriteWord,
                                              SettingsWriteCompleted, this);
    return result == kResultOk ? StepResult::Issued : StepResult::NotIssued;
}

// Whatever the outcome: a write the bus lost is not retried.
void TarroBaseDevice::SettingsWriteCompleted(void* context, uint32_t)
{
    static_cast<TarroBaseDevice*>(context)->mSettingsPump.WriteCompleted();
}

SettingsBlock TarroBaseDevice::StoredSettingsCopy()
{
    std::lock_guard guard(mSettingsLock);
    return mStoredSettings;
}

} // namespace core
