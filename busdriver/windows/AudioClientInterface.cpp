// The operations as the interface itself answers them: 0 and no effect. The
// device supplies the real ones.
#include "busdriver/windows/AudioClientInterface.h"

namespace windows {

AudioClientInterface::AudioClientInterface()
{
    // Each MIDI-in parser is given its own cable number, from 0 to kMidiCables - 1.
    for (uint32_t cable = 0; cable < kMidiCables; ++cable) {
        mMidiInParsers[cable].mCable = cable;
    }
}

uint32_t AudioClientInterface::PutMIDIEvent(const uint32_t*) { return 0; }
uint32_t AudioClientInterface::RefreshStreaming() { return 0; }
uint32_t AudioClientInterface::RestoreStreaming() { return 0; }
uint32_t AudioClientInterface::GetBufferFrames() { return 0; }
uint32_t AudioClientInterface::GetInputCount() { return 0; }
uint32_t AudioClientInterface::GetOutputCount() { return 0; }
uint32_t AudioClientInterface::SetUnitSampleRate(uint32_t) { return 0; }
uint32_t AudioClientInterface::UseOutputChannel(uint32_t, uint32_t) { return 0; }
uint32_t AudioClientInterface::DeliverMIDIEvent(uint32_t) { return 0; }
uint32_t AudioClientInterface::UseInputChannel(uint32_t, uint32_t) { return 0; }

void AudioClientInterface::DeliverSizeChangeEvent()
{
    // The scope counts this call in mDirectInFlight for its whole length.
    InFlightCount::Scope running(mDirectInFlight);
    // The callback is read once, so the check and the call use the same value.
    const DirectEventCallback callback = mEventCallback;
    // Nothing is sent unless the audio is running and a callback is set.
    if (!mAudioRunning || callback == nullptr) {
        return;
    }
    protocol::SizeChangeInfo info{0};
    // The event is sent with a zeroed info record and this interface as the context.
    callback(protocol::kEventStopUsingDevice, 0, &info, this);
}

} // namespace windows
