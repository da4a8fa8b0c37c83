#pragma once
// MIDI and the topology through VexaWdm's ports on the rig's main unit: an
// application writes to "Midi1" and "MidiC", the unit sends MIDI that the
// capture pins read, and the topology's volume and mute nodes are read.

#include "rig/RigMachine.h"

#include <cstdio>

namespace rig {

// 0 when every message arrived where it belongs and the nodes answered.
int RunWdmMidi(std::FILE* out, RigMachine& rig);

} // namespace rig
