/*
 * Turns a unit register offset into a short label for the reports, and returns "" for an offset
 * that is not listed.
 */
#include "rig/RegisterNames.h"

#include "protocol/UnitRegisters.h"

namespace rig {

const char* RegisterName(uint32_t offset)
{
    // The cases are compile-time constants in a switch, so two registers sharing an offset would
    // not compile; each offset therefore gets at most one name.
    switch (offset) {
    case protocol::kRegRecordIsoChannel: return "record channel";
    case protocol::kRegRecordIsoSpeed: return "record speed";
    case protocol::kRegRecordEnable: return "record enable";
    case protocol::kRegPlaybackIsoChannel: return "playback channel";
    case protocol::kRegPlaybackEnable: return "playback enable";
    case protocol::kRegInputMask: return "input mask";
    case protocol::kRegOutputMask: return "output mask";
    case protocol::kRegRateClass: return "rate class";
    case protocol::kRegArm: return "arm";
    case protocol::kRegMidiEnable: return "MIDI enable";
    case protocol::kRegMidiAddressHigh: return "MIDI address high";
    case protocol::kRegMidiAddressLow: return "MIDI address low";
    case protocol::kRegRateClock: return "rate and clock";
    case protocol::kRegControl: return "control word";
    case protocol::kRegOverload: return "overload threshold";
    case protocol::kRegMidiMapping: return "MIDI mapping";
    default: return "";
    }
}

} // namespace rig
