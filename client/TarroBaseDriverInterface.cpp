// Construction, the unit counts and the closing of every filed handle.
#include "client/TarroBaseDriverInterface.h"

namespace client {

TarroBaseDriverInterface::TarroBaseDriverInterface()
    : mMainHandle(kNoHandle),
      mPolledHandle(kNoHandle),
      mLogLength(0),
      mLogBuffer{},
      mChangeCounter(0),
      mLastChangeCounter(0),
      mBrioListCounter(0),
      mLastBrioListCounter(0),
      mDeviceChangeCount(0),
      mLastDeviceChangeCount(0),
      mAttachMode(0),
      mSettings{},
      mReportedSettings{},
      mStatus{},
      mReportedStatus{},
      mBrioStatus{},
      mBrioList{},
      mReportedBrioList{},
      mLastDisplayRevision(0),
      mDisplayRevision(0)
{
    for (HANDLE& handle : mBrioHandleList) {
        handle = kNoHandle;
    }
    // Nothing reported yet sits at the bus driver's default threshold.
    mReportedSettings.mOverloadThreshold = 25;
    for (uint32_t i = 0; i + 1 < kDisplayTextChars; ++i) {
        mDisplayText[i] = ' ';
        mDisplayTextW[i] = u' ';
    }
    mDisplayText[kDisplayTextChars - 1] = '\0';
    mDisplayTextW[kDisplayTextChars - 1] = u'\0';
}

TarroBaseDriverInterface::~TarroBaseDriverInterface() = default;

HANDLE TarroBaseDriverInterface::GetFirstOpenHandle()
{
    if (mMainHandle != kNoHandle) {
        return mMainHandle;
    }
    for (HANDLE handle : mBrioHandleList) {
        if (handle != kNoHandle) {
            return handle;
        }
    }
    return kNoHandle;
}

int TarroBaseDriverInterface::IsMainUnitPresent()
{
    return IsOpen() ? 1 : 0;
}

int TarroBaseDriverInterface::CountBrioUnits()
{
    int count = 0;
    for (HANDLE handle : mBrioHandleList) {
        if (handle != kNoHandle && IsHandleAlive(handle)) {
            ++count;
        }
    }
    return count;
}

void TarroBaseDriverInterface::RefreshDevices(int mode)
{
    OpenDevices(mode);
    for (HANDLE handle : mBrioHandleList) {
        if (handle != kNoHandle && !IsHandleAlive(handle)) {
            CloseDevice(handle);
        }
    }
}

// Like CloseDevice, this leaves mHandleMap alone on purpose: the owner's
// removal handler drops the entry, and the destructor empties the list.
void TarroBaseDriverInterface::CloseAllDevices()
{
    if (mMainHandle != kNoHandle) {
        CloseMainDevice();
    }
    for (HANDLE handle : mBrioHandleList) {
        if (handle != kNoHandle) {
            CloseDevice(handle);
        }
    }
}

} // namespace client
