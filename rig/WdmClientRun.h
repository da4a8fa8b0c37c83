#pragma once
// The WDM side of the bus driver on the rig's machine, through the WDM test
// client bound to each unit's audio child device: the children as Plug and
// Play sees them, a render and a capture stream on the main unit, MIDI on
// the expansion unit, and the children's stacks going first at unplug.

#include "rig/RigMachine.h"

#include <cstdio>

namespace rig {

// Each child: ids, instance path, bus type, the client's configuration. 0
// when both units have a child with a started client.
int ShowAudioChildren(std::FILE* out, RigMachine& rig);
// Render on index 0 (16-bit stereo) and capture on index 8 (24-bit stereo)
// on the main unit for `seconds`; 0 when the samples arrived intact both ways.
int RunWdmStreams(std::FILE* out, RigMachine& rig, uint32_t seconds);
// A note out through the expansion unit's child, one in; 0 when both arrived.
int ExchangeWdmMidi(std::FILE* out, RigMachine& rig);
// From now on each client's removal is reported, with whether its unit's
// functional device was still there (the child's stack goes first).
void WatchChildRemovals(std::FILE* out, RigMachine& rig);
void StopWatchingChildRemovals();

} // namespace rig
