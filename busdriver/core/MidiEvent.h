#pragma once
// MIDIEvent: one MIDI message in a 32-bit word, host order. Bits 28-31 cable,
// bits 24-27 code index (the USB-MIDI class's CIN), bits 16-23 the first MIDI
// byte, 8-15 the second, 0-7 the third. On the bus (the MIDI-out window and the
// unit's MIDI records) the word is a big-endian quadlet, header byte first.

#include "busdriver/core/LogSink.h"

#include <cstdint>

namespace core {

using MIDIEvent = uint32_t;

constexpr MIDIEvent MakeMIDIEvent(uint8_t cable, uint8_t codeIndex, uint8_t b1, uint8_t b2, uint8_t b3)
{
    return uint32_t((cable & 0xF) << 28) | uint32_t((codeIndex & 0xF) << 24) | uint32_t(b1) << 16 |
           uint32_t(b2) << 8 | b3;
}
constexpr uint8_t MidiCable(MIDIEvent event) { return uint8_t(event >> 28); }
constexpr uint8_t MidiCodeIndex(MIDIEvent event) { return uint8_t((event >> 24) & 0xF); }

// Number of MIDI bytes an event of code index `codeIndex` carries.
constexpr uint8_t MidiByteCount(uint8_t codeIndex)
{
    constexpr uint8_t kCounts[16] = {0, 0, 2, 3, 3, 1, 2, 3, 3, 3, 3, 3, 2, 2, 3, 1};
    return kCounts[codeIndex & 0xF];
}

// The MIDI bytes of an event as a byte parser takes them, first byte first.
struct MidiBytes {
    uint8_t cable;
    uint8_t count;
    uint8_t bytes[3];
};
MidiBytes SplitMIDIEvent(MIDIEvent event);

// ConstructMIDIEvent for a first byte that is not a channel message's status:
// system messages, and the data of system exclusive.
MIDIEvent ConstructSystemMIDIEvent(uint8_t cable, uint8_t b1, uint8_t b2, uint8_t b3, LogSink* log);

// Builds the event for the three bytes given, choosing the code index from the
// first byte (and, for system exclusive data, from the others). `log` may be
// null. Channel messages, nearly all that passes, are built inline.
inline MIDIEvent ConstructMIDIEvent(uint8_t cable, uint8_t b1, uint8_t b2, uint8_t b3, LogSink* log)
{
    const uint8_t kind = b1 >> 4;
    if (kind < 0x8 || kind == 0xF) {
        return ConstructSystemMIDIEvent(cable, b1, b2, b3, log);
    }
    const bool twoBytes = kind == 0xC || kind == 0xD;
    return MakeMIDIEvent(cable, kind, b1, b2, twoBytes ? 0 : b3);
}

} // namespace core
