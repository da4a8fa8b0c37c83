// Register pumps, MIDI queues and settings application: the smallest
// behaviour the device core needs of them until they are built.
#include "busdriver/core/TarroBaseDevice.h"

#include "protocol/BrioRequests.h"

namespace core {

void TarroBaseDevice::ResendReceiveAddresses() {}
void TarroBaseDevice::RunAddressPump() {}

void TarroBaseDevice::SetLed(uint16_t led, uint8_t state)
{
    if (led >= protocol::kBrioLedCount || mLedWanted[led] == state) {
        return;
    }
    mLedWanted[led] = state;
    mLedGroupDirty[led / 16] = 1;
}

void TarroBaseDevice::ForceLed(uint16_t led, uint8_t state)
{
    if (led >= protocol::kBrioLedCount) {
        return;
    }
    // Sent differs from wanted, so the next pass writes it whatever the unit
    // shows now.
    mLedWanted[led] = state;
    mLedSent[led] = state ^ 1;
    mLedGroupDirty[led / 16] = 1;
}

void TarroBaseDevice::KickLedPump() {}
void TarroBaseDevice::RunLedPump() {}
void TarroBaseDevice::SetFader(uint32_t, uint32_t) {}
void TarroBaseDevice::KickFaderPump() {}
void TarroBaseDevice::RunFaderPump() {}
void TarroBaseDevice::PutMIDIEvent(MIDIEvent) {}
void TarroBaseDevice::KickMidiOutPump() {}
void TarroBaseDevice::RunMidiOutPump() {}
void TarroBaseDevice::SendToHost(uint8_t, uint8_t, uint8_t) {}
void TarroBaseDevice::OnMidiReceived(uint32_t) {}
void TarroBaseDevice::OnAsyncStatusReceived(uint32_t) {}
void TarroBaseDevice::SetRecordIsoChannel(uint32_t, uint32_t) {}
void TarroBaseDevice::SetPlaybackIsoChannel(uint32_t, uint32_t) {}
uint32_t TarroBaseDevice::EnableRecordStream(WriteCompletion, void*) { return kResultOk; }
uint32_t TarroBaseDevice::DisableRecordStream(WriteCompletion, void*) { return kResultOk; }
uint32_t TarroBaseDevice::EnablePlaybackStream(WriteCompletion, void*) { return kResultOk; }
uint32_t TarroBaseDevice::DisablePlaybackStream(WriteCompletion, void*) { return kResultOk; }

void TarroBaseDevice::StoreParameter(uint32_t, uint32_t) {}
void TarroBaseDevice::KickSettingsPump() {}
void TarroBaseDevice::ApplySettings() {}

// Only the shared-buffer layer acts on these.
void TarroBaseDevice::BufferSizeChanged() {}
void TarroBaseDevice::StreamMasksChanged() {}

uint32_t TarroBaseDevice::DeviceCommand(uint32_t, uint8_t*, uint32_t, uint32_t, uint32_t* replyLength)
{
    if (replyLength != nullptr) {
        *replyLength = 0;
    }
    return kResultOk;
}

} // namespace core
