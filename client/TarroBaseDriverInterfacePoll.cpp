// The change poll and the display poll. The bus driver raises no event; a
// poll reads the counters and re-reads the records only when one of them, or
// the set of filed handles, changed.
#include "client/TarroBaseDriverInterface.h"

#include "client/WatchedFields.h"

#include <cstring>

namespace client {

void TarroBaseDriverInterface::FireChangedFields(bool mainUnit)
{
    for (const WatchedField& field : WatchedFields()) {
        if (field.mGroup == FieldGroup::MainUnit && !mainUnit) {
            continue;
        }
        const bool settings = field.mGroup == FieldGroup::Settings;
        const auto* current = settings ? reinterpret_cast<const uint8_t*>(&mSettings) : reinterpret_cast<const uint8_t*>(&mStatus);
        auto* reported = settings ? reinterpret_cast<uint8_t*>(&mReportedSettings) : reinterpret_cast<uint8_t*>(&mReportedStatus);
        if (std::memcmp(current + field.mOffset, reported + field.mOffset, field.mWidth) == 0) {
            continue;
        }
        // The callback sees its reported copy already updated.
        std::memcpy(reported + field.mOffset, current + field.mOffset, field.mWidth);
        uint32_t value = 0;
        if (field.mWidth == 1) {
            value = current[field.mOffset];
        } else {
            std::memcpy(&value, current + field.mOffset, sizeof value);
        }
        field.mFire(*this, value);
    }
}

void TarroBaseDriverInterface::PollState()
{
    bool handleChanged = false;
    bool reread = false;
    const HANDLE handle = GetFirstOpenHandle();
    if (handle != mPolledHandle) {
        mPolledHandle = handle;
        handleChanged = true;
    }
    if (handle == kNoHandle) {
        // The last unit went: one empty list, once.
        if (mReportedBrioList.mRecords[0].mSerial != 0) {
            mReportedBrioList = protocol::BrioList{};
            OnBrioListChanged(mReportedBrioList);
        }
        return;
    }
    if (mDeviceChangeCount != mLastDeviceChangeCount) {
        mLastDeviceChangeCount = mDeviceChangeCount;
        handleChanged = true;
        reread = true;
    }
    if (ReadChangeCounter(handle) == kResultOk && mChangeCounter != mLastChangeCounter) {
        mLastChangeCounter = mChangeCounter;
        reread = true;
    }
    if (!handleChanged && !reread) {
        return;
    }
    if (ReadSettings(handle, &mSettings) != kResultOk || ReadStatus(handle, &mStatus) != kResultOk) {
        return;
    }
    FireChangedFields(handle == mMainHandle);

    bool listChanged = false;
    if (ReadBrioListCounter(handle) == kResultOk && mBrioListCounter != mLastBrioListCounter) {
        mLastBrioListCounter = mBrioListCounter;
        listChanged = true;
    }
    if (!handleChanged && !listChanged) {
        return;
    }
    if (ReadBrioList(handle, &mBrioList) != kResultOk) {
        return;
    }
    mReportedBrioList = mBrioList;
    OnBrioListChanged(mReportedBrioList);
}

void TarroBaseDriverInterface::PollDisplay()
{
    if (ReadDisplayRevision() != kResultOk || mDisplayRevision == mLastDisplayRevision) {
        return;
    }
    // Taken as seen even when neither text can be read.
    mLastDisplayRevision = mDisplayRevision;
    if (ReadDisplayTextW() == kResultOk) {
        OnDisplayTextW(mDisplayTextW);
        return;
    }
    if (ReadDisplayText() == kResultOk) {
        OnDisplayText(mDisplayText);
    }
}

} // namespace client
