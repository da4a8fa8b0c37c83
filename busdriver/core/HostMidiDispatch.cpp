/*
 * Picks a mode's handler table and routes one packed MIDI event through it. SysEx code indexes
 * feed their bytes one by one to the parser. Notes, control changes and pitch bends go to their
 * handler with masked data bytes, and anything else is dropped. Native mode has no note or
 * pitch-bend handler, and the three Mackie-family modes share one table.
 */
#include "busdriver/core/HostMidiDispatch.h"

#include "busdriver/core/HostProtocolHooks.h"
#include "busdriver/core/NativeProtocol.h"

namespace core {

namespace {

constexpr HostMidiHandlers kNative{ParseNativeByte, nullptr, HandleNativeController, nullptr};
constexpr HostMidiHandlers kMackieFamily{ParseMackieByte, HandleMackieNote, HandleMackieController,
                                         HandleMackiePitchBend};
constexpr HostMidiHandlers kHui{ParseHuiByte, HandleHuiNote, HandleHuiController, nullptr};

// Code indexes 4 and 7 carry three SysEx bytes, 6 carries two and 5 carries one.
constexpr uint8_t kCiSysExData = 4;
constexpr uint8_t kCiSysExEnd1 = 5;
constexpr uint8_t kCiSysExEnd2 = 6;
constexpr uint8_t kCiSysExEnd3 = 7;
constexpr uint8_t kCiNoteOn = 9;
constexpr uint8_t kCiControlChange = 11;
constexpr uint8_t kCiPitchBend = 14;

} // namespace

const HostMidiHandlers* HostMidiHandlersOf(uint8_t mode)
{
    switch (mode) {
    case kModeNative: return &kNative;
    case kModeMackie:
    case kModeHostVariantA:
    case kModeHostVariantB: return &kMackieFamily;
    case kModeHui: return &kHui;
    default: return nullptr;
    }
}

void DispatchHostMidi(SurfaceEmulator& surface, MIDIEvent event, const HostMidiHandlers* handlers)
{
    if (handlers == nullptr) {
        return;
    }
    const uint8_t ci = MidiCodeIndex(event);
    // The event holds the status in bits 16-23, the first data byte in bits 8-15 and the second in
    // bits 0-7.
    const uint8_t b1 = uint8_t(event >> 16), b2 = uint8_t(event >> 8), b3 = uint8_t(event);
    uint8_t sysExBytes = 0;
    switch (ci) {
    case kCiSysExData:
    case kCiSysExEnd3: sysExBytes = 3; break;
    case kCiSysExEnd2: sysExBytes = 2; break;
    case kCiSysExEnd1: sysExBytes = 1; break;
    default: break;
    }
    // A SysEx event stops here whether or not the mode has a parser.
    if (sysExBytes != 0) {
        if (handlers->mSysExByte != nullptr) {
            const uint8_t bytes[3] = {b1, b2, b3};
            for (uint8_t i = 0; i < sysExBytes; ++i) {
                handlers->mSysExByte(surface, bytes[i]);
            }
        }
        return;
    }
    auto handler = ci == kCiNoteOn ? handlers->mNote
                   : ci == kCiControlChange ? handlers->mController
                   : ci == kCiPitchBend ? handlers->mPitchBend
                                        : nullptr;
    if (handler != nullptr) {
        // The status byte passes whole; only the data bytes lose bit 7.
        handler(surface, b1, uint8_t(b2 & 0x7F), uint8_t(b3 & 0x7F));
    }
}

void DispatchHostMidi(SurfaceEmulator& surface, MIDIEvent event)
{
    // The table is chosen per event from the surface's current mode, so a mode change takes effect
    // on the next event.
    DispatchHostMidi(surface, event, HostMidiHandlersOf(SurfaceMode(surface)));
}

} // namespace core
