// The unit's isochronous channel, speed and stream-enable registers.
#include "busdriver/core/TarroBaseDevice.h"

#include "protocol/UnitRegisters.h"

namespace core {

using namespace protocol;

namespace {

// Out-of-range values are ignored without a write.
constexpr uint32_t kMaxIsoChannel = 63;
constexpr uint32_t kMaxIsoSpeed = 2; // S400

} // namespace

// Both the channel and the speed are checked before anything is written, so an invalid pair leaves
// both registers unchanged.
void TarroBaseDevice::SetRecordIsoChannel(uint32_t channel, uint32_t speed)
{
    if (speed > kMaxIsoSpeed || channel > kMaxIsoChannel) {
        return;
    }
    WriteRegister(kRegRecordIsoChannel, channel);
    // The register is read back after the write, and the logged value is what the unit holds.
    LogLabelValue("   New RECORD_ISOCHANNEL   ", ReadRegister(kRegRecordIsoChannel));
    WriteRegister(kRegRecordIsoSpeed, speed);
    LogLabelValue("   New RECORD_ISOSPEED     ", ReadRegister(kRegRecordIsoSpeed));
}

void TarroBaseDevice::SetPlaybackIsoChannel(uint32_t channel, uint32_t speed)
{
    // The fields take the requested values before the range check, so they are set even when no
    // register is written.
    mPlaybackIsoChannel = channel;
    mPlaybackIsoSpeed = speed;
    if (speed > kMaxIsoSpeed || channel > kMaxIsoChannel) {
        return;
    }
    WriteRegister(kRegPlaybackIsoChannel, channel);
    LogLabelValue("   New PLAYBACK_ISOCHANNEL ", ReadRegister(kRegPlaybackIsoChannel));
}

// This fails at once if the handle for this purpose is not held. The value goes into a member word
// rather than a local because the asynchronous write is given its address.
uint32_t TarroBaseDevice::WriteStreamEnable(RequestPurpose purpose, uint32_t offset, uint32_t value, uint32_t& word,
                                            WriteCompletion completion, void* context)
{
    if (!mRequestHandleHeld[uint32_t(purpose)]) {
        return kResultFailed;
    }
    word = value;
    return WriteQuadletAsync(Handle(purpose), offset, &word, completion, context);
}

uint32_t TarroBaseDevice::EnableRecordStream(WriteCompletion completion, void* context)
{
    // Each of the four requests has its own purpose handle and its own member word, so an enable
    // and a disable in flight at the same time do not share storage.
    return WriteStreamEnable(RequestPurpose::EnableRecord, kRegRecordEnable, 1, mRecordEnableValue, completion,
                             context);
}

uint32_t TarroBaseDevice::DisableRecordStream(WriteCompletion completion, void* context)
{
    return WriteStreamEnable(RequestPurpose::DisableRecord, kRegRecordEnable, 0, mRecordDisableValue, completion,
                             context);
}

uint32_t TarroBaseDevice::EnablePlaybackStream(WriteCompletion completion, void* context)
{
    return WriteStreamEnable(RequestPurpose::EnablePlayback, kRegPlaybackEnable, 1, mPlaybackEnableValue, completion,
                             context);
}

uint32_t TarroBaseDevice::DisablePlaybackStream(WriteCompletion completion, void* context)
{
    return WriteStreamEnable(RequestPurpose::DisablePlayback, kRegPlaybackEnable, 0, mPlaybackDisableValue,
                             completion, context);
}

} // namespace core
