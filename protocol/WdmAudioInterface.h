#pragma once
// The direct-call table the bus driver's audio child device hands the WDM
// audio driver, the two callbacks that driver registers through it, and the
// stream codes and states they exchange. Two separately built drivers share
// this layout: little-endian, 64-bit pointers, 112 bytes.

#include "protocol/InterfaceGuid.h"
#include "protocol/NtStatus.h"

#include <cstddef>
#include <cstdint>

namespace protocol {

// {7906A464-1202-11D4-8765-005004DF1A8A}
inline constexpr InterfaceGuid GUID_WdmAudioInterface = {
    0x7906A464, 0x1202, 0x11D4, {0x87, 0x65, 0x00, 0x50, 0x04, 0xDF, 0x1A, 0x8A}};
// {D5AEA921-17B5-11D4-8765-005004DF1A8A}: the bus type of the audio child device.
inline constexpr InterfaceGuid GUID_AudioChildBusType = {
    0xD5AEA921, 0x17B5, 0x11D4, {0x87, 0x65, 0x00, 0x50, 0x04, 0xDF, 0x1A, 0x8A}};

// StreamFormatCode: bits 0-7 the channel count, one width flag, the capture flag.
using StreamFormatCode = uint32_t;
inline constexpr StreamFormatCode STREAM_16BIT = 0x100;
inline constexpr StreamFormatCode STREAM_24BIT = 0x200;
inline constexpr StreamFormatCode STREAM_32BIT = 0x800;
inline constexpr StreamFormatCode STREAM_CAPTURE = 0x1000;

constexpr uint32_t StreamChannelCount(StreamFormatCode code) { return code & 0xFF; }
// Bytes of one sample; several width flags read as the first of 16, 24, 32.
// 0 for a code without a width flag: such a stream is not converted.
constexpr uint32_t StreamSampleBytes(StreamFormatCode code)
{
    return (code & STREAM_16BIT) != 0 ? 2 : (code & STREAM_24BIT) != 0 ? 3 : (code & STREAM_32BIT) != 0 ? 4 : 0;
}
// A frame counts 4 bytes a channel when no width flag says otherwise.
constexpr uint32_t StreamFrameBytes(StreamFormatCode code)
{
    const uint32_t sample = StreamSampleBytes(code);
    return StreamChannelCount(code) * (sample != 0 ? sample : 4);
}

// Stream states of SetStreamState; the warm-up states are the bus driver's own.
inline constexpr uint32_t STREAM_STOP = 0;
inline constexpr uint32_t STREAM_PAUSE = 2;
inline constexpr uint32_t STREAM_RUN = 3;
inline constexpr uint32_t STREAM_WARMUP1 = 4;
inline constexpr uint32_t STREAM_WARMUP2 = 5;
inline constexpr uint32_t STREAM_WARMUP3 = 6;

inline constexpr uint32_t kWdmDeviceIndices = 34;
inline constexpr uint32_t kWdmStreamSlots = 2 * kWdmDeviceIndices;
inline constexpr uint32_t kWdmRender = 0;
inline constexpr uint32_t kWdmCapture = 1;
constexpr uint32_t StreamSlot(uint32_t deviceIndex, uint32_t direction) { return deviceIndex * 2 + direction; }

// Bit 0 of GetConfiguration's word: an expansion unit, which carries no audio.
inline constexpr uint32_t CONFIG_MIDI_ONLY = 0x1;

inline constexpr uint16_t kWdmAudioInterfaceSize = 112;
inline constexpr uint16_t kWdmAudioInterfaceVersion = 1;

// Callbacks of the WDM audio driver; the bus driver ignores their results
// and may call them at DISPATCH_LEVEL.
using MIDIInputCallback = NtStatus (*)(void* clientContext, uint32_t* event);
using WavePeriodCallback = NtStatus (*)(void* clientContext, uint32_t deviceIndex, uint32_t direction);

// The entries; `context` is the table's Context in every one.
using WdmInterfaceReference = void (*)(void* context);
using WdmQueryReserved = NtStatus (*)(void* context, uintptr_t value, uint32_t* out1, uint32_t* out2);
using WdmSendMIDIEvent = NtStatus (*)(void* context, uint8_t header, uint8_t byte1, uint8_t byte2, uint8_t byte3);
using WdmRegisterCallbacks = void (*)(void* context, void* clientContext, MIDIInputCallback midi,
                                      WavePeriodCallback period);
using WdmGetPeriodFrames = NtStatus (*)(void* context, uint32_t* frames);
using WdmChangeSampleRate = NtStatus (*)(void* context, uint32_t rate);
using WdmSetStreamFormat = NtStatus (*)(void* context, uint32_t deviceIndex, StreamFormatCode code, uint32_t value);
using WdmSetStreamState = void (*)(void* context, uint32_t deviceIndex, uint8_t capture, uint32_t state);
using WdmGetStreamPosition = uint32_t (*)(void* context, uint32_t deviceIndex, uint8_t capture);
using WdmSetStreamBuffer = uint32_t (*)(void* context, uint32_t deviceIndex, uint8_t capture, void* buffer,
                                        uint32_t size);
using WdmGetConfiguration = uint32_t (*)(void* context, void* unused, uint32_t* config);

struct WdmAudioInterface {
    uint16_t Size;
    uint16_t Version;
    uint32_t Reserved;
    void* Context;
    WdmInterfaceReference InterfaceReference;
    WdmInterfaceReference InterfaceDereference;
    WdmQueryReserved QueryReserved;
    WdmSendMIDIEvent SendMIDIEvent;
    WdmRegisterCallbacks RegisterCallbacks;
    WdmGetPeriodFrames GetPeriodFrames;
    WdmChangeSampleRate ChangeSampleRate;
    WdmSetStreamFormat SetStreamFormat;
    WdmSetStreamState SetStreamState;
    WdmGetStreamPosition GetStreamPosition;
    WdmSetStreamBuffer SetStreamBuffer;
    WdmGetConfiguration GetConfiguration;
};
static_assert(sizeof(WdmAudioInterface) == 112);
static_assert(offsetof(WdmAudioInterface, Size) == 0);
static_assert(offsetof(WdmAudioInterface, Version) == 2);
static_assert(offsetof(WdmAudioInterface, Context) == 8);
static_assert(offsetof(WdmAudioInterface, InterfaceReference) == 16);
static_assert(offsetof(WdmAudioInterface, InterfaceDereference) == 24);
static_assert(offsetof(WdmAudioInterface, QueryReserved) == 32);
static_assert(offsetof(WdmAudioInterface, SendMIDIEvent) == 40);
static_assert(offsetof(WdmAudioInterface, RegisterCallbacks) == 48);
static_assert(offsetof(WdmAudioInterface, GetPeriodFrames) == 56);
static_assert(offsetof(WdmAudioInterface, ChangeSampleRate) == 64);
static_assert(offsetof(WdmAudioInterface, SetStreamFormat) == 72);
static_assert(offsetof(WdmAudioInterface, SetStreamState) == 80);
static_assert(offsetof(WdmAudioInterface, GetStreamPosition) == 88);
static_assert(offsetof(WdmAudioInterface, SetStreamBuffer) == 96);
static_assert(offsetof(WdmAudioInterface, GetConfiguration) == 104);

} // namespace protocol
