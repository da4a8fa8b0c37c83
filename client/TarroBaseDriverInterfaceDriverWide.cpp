// The requests that address the driver as a whole, not one unit: settings
// words, expansion-list edits and the mixer. They go to the first open
// handle and the driver copies the change into every unit; with no unit
// open they go to no device and answer 99.
#include "client/TarroBaseDriverInterface.h"

#include "protocol/DeviceCommands.h"
#include "protocol/MixerRequest.h"
#include "protocol/ParameterRecord.h"

namespace client {

namespace {

// The mixer takes the low 8 bits of a value.
constexpr uint32_t kMixerValueMask = 0xFF;

} // namespace

uint32_t TarroBaseDriverInterface::SendToDriver(uint32_t command, const void* request, uint32_t length)
{
    uint32_t replyLength = 0;
    return SendCommand(GetFirstOpenHandle(), command, const_cast<void*>(request), length, 0, &replyLength);
}

// The id is the word's byte offset in the settings block; the driver ignores
// an id it has no word for.
uint32_t TarroBaseDriverInterface::SetParameter(uint32_t id, uint32_t value)
{
    const protocol::ParameterRecord record{protocol::kTag, protocol::kFormatVersion, id, value};
    return SendToDriver(protocol::CmdSetParameter, &record, sizeof record);
}

uint32_t TarroBaseDriverInterface::SetBrioRecord(const protocol::BrioRecord& record)
{
    return SendToDriver(protocol::CmdSetBrioRecord, &record, sizeof record);
}

uint32_t TarroBaseDriverInterface::SwapBrioRecords(const protocol::BrioSwapRequest& request)
{
    return SendToDriver(protocol::CmdSwapBrioRecords, &request, sizeof request);
}

uint32_t TarroBaseDriverInterface::SetBrioLed(const protocol::BrioLedRequest& request)
{
    return SendToDriver(protocol::CmdSetBrioLed, &request, sizeof request);
}

uint32_t TarroBaseDriverInterface::SetMixerLevel(uint32_t channel, uint32_t level)
{
    const protocol::MixerRequest request{protocol::kTag, protocol::kFormatVersion, channel, 0, 1, level & kMixerValueMask};
    return SendToDriver(protocol::CmdMixerRequest, &request, sizeof request);
}

uint32_t TarroBaseDriverInterface::SetMixerPan(uint32_t channel, uint32_t pan)
{
    const protocol::MixerRequest request{protocol::kTag, protocol::kFormatVersion, channel, 1, 0, pan & kMixerValueMask};
    return SendToDriver(protocol::CmdMixerRequest, &request, sizeof request);
}

// The unit has no mixer switches to send to.
uint32_t TarroBaseDriverInterface::SetMixerSwitchA(uint32_t, uint32_t) { return kResultOk; }
uint32_t TarroBaseDriverInterface::SetMixerSwitchB(uint32_t, uint32_t) { return kResultOk; }

} // namespace client
