#pragma once
// The host's MIDI on the surface's cable, routed by the surface's mode and
// the event's code index to that mode's protocol handlers.

#include "busdriver/core/MidiEvent.h"
#include "busdriver/core/SurfaceEmulator.h"

#include <cstdint>

namespace core {

// One mode's handlers; a null entry ignores that kind of event.
struct HostMidiHandlers {
    void (*mSysExByte)(SurfaceEmulator& surface, uint8_t byte);                          // code indexes 4-7
    void (*mNote)(SurfaceEmulator& surface, uint8_t status, uint8_t d1, uint8_t d2);       // 9
    void (*mController)(SurfaceEmulator& surface, uint8_t status, uint8_t d1, uint8_t d2); // 11
    void (*mPitchBend)(SurfaceEmulator& surface, uint8_t status, uint8_t d1, uint8_t d2);  // 14
};

// The handlers of a mode bit, or null (mode 0: every event is ignored).
const HostMidiHandlers* HostMidiHandlersOf(uint8_t mode);

// One cable-4 event through `handlers` (null: nothing). The two data bytes of
// a channel message are masked to 7 bits: a client's bytes are outside input.
// SysEx bytes pass as they are, since a byte of 0x80 or more ends a frame.
void DispatchHostMidi(SurfaceEmulator& surface, MIDIEvent event, const HostMidiHandlers* handlers);
// The same through the handlers of the surface's mode.
void DispatchHostMidi(SurfaceEmulator& surface, MIDIEvent event);

} // namespace core
