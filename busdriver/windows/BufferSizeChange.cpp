// Changes of the buffer size while host clients stream, and the streaming
// enables they keep on. A new size never reaches a client underneath it: it
// waits for the ASIO host and the direct-call client to stop, and the
// re-application runs at passive level in the functional device's stream
// reinitialisation work item, which this layer asks for.
#include "busdriver/windows/TarroWinDevice.h"

#include "busdriver/core/StreamQuantities.h"
#include "protocol/BufferSize.h"
#include "protocol/DeviceCommands.h"

#include <cstring>
#include <mutex>

namespace windows {

namespace {

constexpr uint32_t kStreamingEnables = 3;

} // namespace

void TarroWinDevice::BufferSizeChanged()
{
    bool waits = false;
    if (mSharedBufferMode) {
        mResetRequest = 1;
        mBufferSizePending = true;
        waits = true;
    }
    if (AudioClientInterface::mAudioRunning) {
        mBufferSizePending = true;
        waits = true;
        // This may run at dispatch in a settings-pump completion; the client
        // is told at passive level, where it may stop.
        QueueSizeChangeEvent();
    }
    if (!waits) {
        QueueBufferSizeReapply();
    }
}

void TarroWinDevice::QueueBufferSizeReapply() { SignalForIsocReinitialize(); }

void TarroWinDevice::QueueSizeChangeEvent() { DeliverSizeChangeEvent(); }

void TarroWinDevice::ReapplyBufferSize() {}

uint32_t TarroWinDevice::BufferFramesToReapply()
{
    if (mBufferSizePending) {
        return mBufferFrames;
    }
    uint32_t latency;
    {
        std::lock_guard guard(mSettingsLock);
        latency = mWorkingSettings.mLatency;
    }
    return protocol::BufferFramesForLatency(latency);
}

uint32_t TarroWinDevice::RefreshStreaming()
{
    mDirectChannelsChanged = true;
    return RefreshEnables();
}

uint32_t TarroWinDevice::RestoreStreaming()
{
    if (mBufferSizePending && !mSharedBufferMode) {
        mBufferSizePending = false;
        QueueBufferSizeReapply();
    } else {
        RefreshEnables();
    }
    // The client's channels are released: the stream masks shrink.
    mDirectChannelsChanged = true;
    return 0;
}

uint32_t TarroWinDevice::StreamingEnableValue() const
{
    const bool active = IsStarted() || mSharedBufferMode || mClientStreams.Active() || AudioClientInterface::mAudioRunning;
    return active ? kStreamingEnables : 0;
}

uint32_t TarroWinDevice::RefreshEnables()
{
    const uint32_t flags = StreamingEnableValue();
    uint8_t request[sizeof flags];
    std::memcpy(request, &flags, sizeof flags);
    uint32_t replyLength = 0;
    LockDeviceMutex();
    const uint32_t result = DeviceCommand(protocol::CmdSetEnableFlags, request, sizeof request, 0, &replyLength);
    UnlockDeviceMutex();
    return result;
}

uint32_t TarroWinDevice::StreamBufferFrames() const { return core::ClampBufferFrames(mBufferFrames, mStreamRate); }

void TarroWinDevice::NoteSessionFrames()
{
    // A rate change can move the size in use (the engine's floor at high
    // rates) while the host holds buffers of the old size: it must reset.
    uint32_t session = mSessionFrames.load();
    const uint32_t inUse = StreamBufferFrames();
    if (mSharedBufferMode && session != 0 && inUse != session && mSessionFrames.compare_exchange_strong(session, inUse)) {
        mResetRequest = 1;
    }
}

} // namespace windows
