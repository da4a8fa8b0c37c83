/*
 * Builds the function table a WDM audio client calls into. Each entry is a free function that
 * casts the table's Context back to the TarroWinDevice and forwards to it or to its client
 * streams. FillWdmAudioInterface zeroes the table, then sets size, version, context and every
 * entry. The table keeps a raw pointer to the device, so the device must outlive every holder of
 * the table.
 */
#include "busdriver/windows/WdmAudioEntries.h"

#include "busdriver/windows/TarroWinDevice.h"

#include "protocol/ValueCodes.h"

namespace windows {

namespace {

using namespace protocol;

// Valid only for the Context that FillWdmAudioInterface stored.
TarroWinDevice& DeviceOf(void* context) { return *static_cast<TarroWinDevice*>(context); }

// Reference and dereference step the audio child's count by +1 and -1, so each reference needs a
// matching dereference.
void InterfaceReference(void* context) { DeviceOf(context).ReferenceAudioChild(1); }
void InterfaceDereference(void* context) { DeviceOf(context).ReferenceAudioChild(-1); }

// Answers success and leaves both output pointers untouched.
NtStatus QueryReserved(void*, uintptr_t, uint32_t*, uint32_t*) { return kStatusSuccess; }

NtStatus SendMIDIEvent(void* context, uint8_t header, uint8_t byte1, uint8_t byte2, uint8_t byte3)
{
    return DeviceOf(context).SendMIDIEvent(header, byte1, byte2, byte3);
}

void RegisterCallbacks(void* context, void* clientContext, MIDIInputCallback midi, WavePeriodCallback period)
{
    DeviceOf(context).ClientStreams().RegisterCallbacks(clientContext, midi, period);
}

NtStatus GetPeriodFrames(void* context, uint32_t* frames)
{
    // A null pointer is skipped; the call still answers success.
    if (frames != nullptr) {
        *frames = DeviceOf(context).BufferFramesInUse();
    }
    return kStatusSuccess;
}

NtStatus ChangeSampleRate(void* context, uint32_t rate)
{
    // Success is answered whatever the rate.
    DeviceOf(context).ChangeWdmSampleRate(rate);
    return kStatusSuccess;
}

NtStatus SetStreamFormat(void* context, uint32_t deviceIndex, StreamFormatCode code, uint32_t)
{
    // A format the client streams refuse becomes invalid parameter; the last argument is ignored.
    return DeviceOf(context).ClientStreams().SetStreamFormat(deviceIndex, code) ? kStatusSuccess
                                                                                : kStatusInvalidParameter;
}

void SetStreamState(void* context, uint32_t deviceIndex, uint8_t capture, uint32_t state)
{
    // Any nonzero capture byte selects capture.
    DeviceOf(context).ClientStreams().SetStreamState(deviceIndex, capture != 0, state);
}

uint32_t GetStreamPosition(void* context, uint32_t deviceIndex, uint8_t capture)
{
    return DeviceOf(context).ClientStreams().GetStreamPosition(deviceIndex, capture != 0);
}

uint32_t SetStreamBuffer(void* context, uint32_t deviceIndex, uint8_t capture, void* buffer, uint32_t size)
{
    return DeviceOf(context).ClientStreams().SetStreamBuffer(deviceIndex, capture != 0, buffer, size);
}

uint32_t GetConfiguration(void* context, void*, uint32_t* config)
{
    // Expansion units report CONFIG_MIDI_ONLY and every other kind reports 0. The value is both
    // returned and stored through a non-null config; the second argument is unused.
    const uint32_t value = DeviceOf(context).UnitKind() == kUnitKindExpansion ? CONFIG_MIDI_ONLY : 0;
    if (config != nullptr) {
        *config = value;
    }
    return value;
}

} // namespace

void FillWdmAudioInterface(WdmAudioInterface& table, TarroWinDevice& device)
{
    // Zeroing first leaves every field not set below at zero.
    table = {};
    table.Size = kWdmAudioInterfaceSize;
    table.Version = kWdmAudioInterfaceVersion;
    table.Context = &device;
    table.InterfaceReference = InterfaceReference;
    table.InterfaceDereference = InterfaceDereference;
    table.QueryReserved = QueryReserved;
    table.SendMIDIEvent = SendMIDIEvent;
    table.RegisterCallbacks = RegisterCallbacks;
    table.GetPeriodFrames = GetPeriodFrames;
    table.ChangeSampleRate = ChangeSampleRate;
    table.SetStreamFormat = SetStreamFormat;
    table.SetStreamState = SetStreamState;
    table.GetStreamPosition = GetStreamPosition;
    table.SetStreamBuffer = SetStreamBuffer;
    table.GetConfiguration = GetConfiguration;
}

} // namespace windows
