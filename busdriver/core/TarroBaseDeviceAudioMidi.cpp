// Switching audio and MIDI on and off, and what follows a bus reset.
#include "busdriver/core/TarroBaseDevice.h"

#include "protocol/UnitRegisters.h"

namespace core {

using namespace protocol;

uint32_t TarroBaseDevice::StartAudio()
{
    mStreamLogged = 0;
    if (!mHasAudio || !mPlugged || mIsochResourcesHeld || mAudioRunning) {
        return kResultFailed;
    }
    if (const uint32_t result = AllocateIsochResources(mInputStream, StreamDirection::Input); result != kResultOk) {
        return result;
    }
    if (const uint32_t result = AllocateIsochResources(mOutputStream, StreamDirection::Output); result != kResultOk) {
        FreeIsochResources(mInputStream, StreamDirection::Input);
        return result;
    }
    mIsochResourcesHeld = 1;
    InitStreamState();
    UpdateRateClockValues();
    WriteStreamRegisters();
    mDbcErrors = 0;
    mDbsErrors = 0;

    mAudioRunning = 1;
    if (const uint32_t result = StartIsochStreams(); result != kResultOk) {
        // The resources stay held until StopAudio.
        mAudioRunning = 0;
        return result;
    }
    mStatus.mAudioRunning = 1;
    NotifyStatusChange();
    return kResultOk;
}

uint32_t TarroBaseDevice::StopAudio()
{
    // A stopped stream is not in sync; the next start locks again first.
    mStatus.mAudioRunning = 0;
    mStatus.mSyncLock = 0;
    NotifyStatusChange();
    if (mAudioRunning) {
        StopIsochStreams();
        mAudioRunning = 0;
    }
    WaitForBufferCompletions();
    if (mIsochResourcesHeld) {
        FreeIsochResources(mInputStream, StreamDirection::Input);
        FreeIsochResources(mOutputStream, StreamDirection::Output);
        mIsochResourcesHeld = 0;
    }
    return kResultOk;
}

uint32_t TarroBaseDevice::StartMidi()
{
    if (!mPlugged || !mHasMidi || mMidiRunning) {
        return kResultFailed;
    }
    // The host's node number may have moved since plug-in.
    ExtractNodeAndGenerationIDs();
    LogText("MIDI Started\n");
    mMidiRunning = 1;
    ResendReceiveAddresses();
    mStatus.mMidiRunning = 1;
    NotifyStatusChange();
    return kResultOk;
}

uint32_t TarroBaseDevice::StopMidi()
{
    if (!mMidiRunning) {
        return kResultOk;
    }
    LogText("MIDI Stopped\n");
    mMidiRunning = 0;
    WriteRegister(kRegMidiEnable, 0);
    if (mHasAsyncStatus) {
        WriteRegister(kRegStatusEnable, 0);
    }
    mStatus.mMidiRunning = 0;
    NotifyStatusChange();
    return kResultOk;
}

uint32_t TarroBaseDevice::RefreshAfterReset()
{
    // A bus reset changes the host's node number, so the unit must be told
    // where to write again.
    if (mPlugged) {
        ForceLed(91, 1);
        if (mMidiRunning) {
            ResendReceiveAddresses();
        }
    }
    return kResultOk;
}

uint32_t TarroBaseDevice::ReadRegister(uint32_t offset)
{
    const uint32_t index = uint32_t(RequestPurpose::RegisterAccess);
    return mRequestHandleHeld[index] ? ReadQuadlet(mRequestHandles[index], offset) : 0;
}

void TarroBaseDevice::WriteRegister(uint32_t offset, uint32_t value)
{
    const uint32_t index = uint32_t(RequestPurpose::RegisterAccess);
    if (mRequestHandleHeld[index]) {
        WriteQuadlet(mRequestHandles[index], offset, value);
    }
}

} // namespace core
