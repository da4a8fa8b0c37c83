// The unit status words at each scan: the surface, the unit's MIDI
// programming word, the rate and clock it runs at, and its flags.
#include "busdriver/core/TarroBaseDevice.h"

#include "busdriver/core/SurfaceLayouts.h"
#include "busdriver/core/SurfaceScan.h"
#include "protocol/RateClock.h"
#include "protocol/ValueCodes.h"

#include <mutex>

namespace core {

namespace {

constexpr uint32_t kMidiMappingWord = 56;
constexpr uint32_t kRateClockWord = 52;
constexpr uint32_t kUnitFlagsWord = 53;
constexpr uint32_t kRateClockBits = protocol::kRateCodeMask | protocol::kClockCodeMask;
constexpr uint32_t kResyncFlags = 0x1D | 0x40 | 0x80;
// A scan at most every 5 ms of frames.
constexpr uint32_t kScansPerSecond = 200;

} // namespace

void TarroBaseDevice::ResetSurface(SurfaceLayout layout)
{
    static_assert(kLeds == kSurfaceLeds && kFaders == kSurfaceFaders, "the surface's cells are the pumps' fields");
    mSurface.mPumps = {mLedWanted, mLedSent,  mLedGroupDirty, mLedAddress, mFaderWanted,
                       mFaderSent, mFaderDirty, mTouched,     mFaderResync};
    InitSurface(mSurface, SurfaceLayoutOf(layout));
}

void TarroBaseDevice::DecodeUnitStatus()
{
    CarryUnitStatus();
    const uint32_t frames = mEngineFrames;
    mFramesSinceScan += frames;
    mStatusFrames += frames;
    if (mFramesSinceScan < mMeasuredRate / kScansPerSecond) {
        return;
    }
    mFramesSinceScan = 0;
    SurfaceStep();
    TakeMidiMappingWord(mUnitStatus[kMidiMappingWord]);
    TakeRateClockWord(mUnitStatus[kRateClockWord]);
    TakeUnitFlagsWord(mUnitStatus[kUnitFlagsWord]);
    if (mEnableFlags & protocol::kEnableLedTest) {
        RunLedSweep();
    }
    if (mEnableFlags & protocol::kEnableFaderTest) {
        RunFaderSweep();
    }
}

void TarroBaseDevice::SurfaceStep() { ScanSurface(mSurface, mUnitStatus); }

void TarroBaseDevice::TakeMidiMappingWord(uint32_t word)
{
    if (word == mLastMidiMappingWord) {
        return;
    }
    // The unit entering MIDI programming opens the panel unless it is open.
    if (mLastMidiMappingWord == 0 && word != 0 && !mPanelAttached) {
        OnPanelKey();
    }
    mLastMidiMappingWord = word;
    mStatus.mMidiMapping = word;
    NotifyStatusChange();
}

// A rate or clock the unit took by itself (an external clock) goes into this
// unit's copies only: it is neither persisted nor shared.
void TarroBaseDevice::TakeRateClockWord(uint32_t word)
{
    if (word == mLastRateClockWord) {
        return;
    }
    mLastRateClockWord = word;
    const uint32_t value = word & kRateClockBits;
    if (value == mLastRateClockApplied) {
        return;
    }
    LogLabelValue("New sample rate/clock: ", value);
    mLastRateClockApplied = value;
    const uint32_t clock = value & protocol::kClockCodeMask;
    const std::optional<uint32_t> rate = protocol::HzForRateCode(value & protocol::kRateCodeMask);
    uint32_t workingRate;
    uint32_t workingClock;
    {
        std::lock_guard guard(mSettingsLock);
        for (SettingsBlock* block : {&mStoredSettings, &mWorkingSettings, &mAppliedSettings}) {
            if (protocol::IsClockSource(clock)) {
                block->mClockSource = clock;
            }
            if (rate) {
                block->mSampleRate = *rate;
            }
        }
        workingRate = mWorkingSettings.mSampleRate;
        workingClock = mWorkingSettings.mClockSource;
    }
    if (protocol::IsClockSource(clock)) {
        mStatus.mActiveClock = uint8_t(clock);
    }
    if (rate) {
        mStatus.mSampleRate = *rate;
    }
    SetStreamRate(workingRate);
    SetStreamClock(workingClock);
    NotifyStatusChange();
}

void TarroBaseDevice::TakeUnitFlagsWord(uint32_t word)
{
    if (word == mLastUnitFlagsWord) {
        return;
    }
    mLastUnitFlagsWord = word;
    if (word & kResyncFlags) {
        UpdateRateClockValues();
        SignalForIsocReinitialize();
    }
}

} // namespace core
