// Construction, the unit counts, and the operations whose bodies come with
// the command wrappers and the control-name tables.
#include "client/TarroBaseDriverInterface.h"

#include <cstring>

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

// The command wrappers: not built yet, they answer failure.
uint32_t TarroBaseDriverInterface::ReadDriverLog() { return kResultFailed; }
uint32_t TarroBaseDriverInterface::WriteDriverLog(const char*) { return kResultFailed; }
uint32_t TarroBaseDriverInterface::SetEnableFlagsMain(uint32_t) { return kResultFailed; }
uint32_t TarroBaseDriverInterface::SetEnableFlags(HANDLE, uint32_t) { return kResultFailed; }
uint32_t TarroBaseDriverInterface::GetEnableFlags(uint32_t*) { return kResultFailed; }
uint32_t TarroBaseDriverInterface::WriteMidiOutBlock(const uint8_t*, uint32_t) { return kResultFailed; }
uint32_t TarroBaseDriverInterface::WriteRegisterMain(uint32_t, uint32_t) { return kResultFailed; }
uint32_t TarroBaseDriverInterface::WriteRegister(HANDLE, uint32_t, uint32_t) { return kResultFailed; }
uint32_t TarroBaseDriverInterface::ReadRegisterMain(uint32_t) { return 0; }
uint32_t TarroBaseDriverInterface::ReadRegister(HANDLE, uint32_t) { return 0; }
uint32_t TarroBaseDriverInterface::WriteFlashBuffer(HANDLE, const uint8_t*, uint32_t) { return kResultFailed; }
uint32_t TarroBaseDriverInterface::SetParameter(uint32_t, uint32_t) { return kResultFailed; }
uint32_t TarroBaseDriverInterface::SetBrioRecord(const protocol::BrioRecord&) { return kResultFailed; }
uint32_t TarroBaseDriverInterface::SwapBrioRecords(const protocol::BrioSwapRequest&) { return kResultFailed; }
uint32_t TarroBaseDriverInterface::SetBrioLed(const protocol::BrioLedRequest&) { return kResultFailed; }
uint32_t TarroBaseDriverInterface::SetMixerLevel(uint32_t, uint32_t) { return kResultFailed; }
uint32_t TarroBaseDriverInterface::SetMixerPan(uint32_t, uint32_t) { return kResultFailed; }
uint32_t TarroBaseDriverInterface::SetMixerSwitchA(uint32_t, uint32_t) { return kResultFailed; }
uint32_t TarroBaseDriverInterface::SetMixerSwitchB(uint32_t, uint32_t) { return kResultFailed; }
uint32_t TarroBaseDriverInterface::WriteMidiMapping(uint32_t) { return kResultFailed; }
uint32_t TarroBaseDriverInterface::StartFlashErase(HANDLE, uint32_t) { return kResultFailed; }
uint32_t TarroBaseDriverInterface::ReadFlashStatus(HANDLE) { return 0; }
uint32_t TarroBaseDriverInterface::ProgramFlashBlock(HANDLE, const uint32_t*, uint32_t, uint16_t*) { return kResultFailed; }
uint32_t TarroBaseDriverInterface::FinishFlashPartition(HANDLE) { return kResultFailed; }

// The control-name decoding: not built yet.
const char* TarroBaseDriverInterface::GetControlName(uint32_t) { return nullptr; }
const char* TarroBaseDriverInterface::GetControlBankName(uint32_t) { return nullptr; }
bool TarroBaseDriverInterface::IsButtonCode(uint32_t) { return false; }
bool TarroBaseDriverInterface::IsContinuousCode(uint32_t) { return false; }
bool TarroBaseDriverInterface::IsNoteAssignment(uint32_t) { return false; }
bool TarroBaseDriverInterface::IsControllerAssignment(uint32_t) { return false; }
bool TarroBaseDriverInterface::IsToggledControllerAssignment(uint32_t) { return false; }

} // namespace client
