#pragma once
// VexaWdm on the rig's machine: each unit's subdevices as Port Class
// registered them, and the test audio engine playing and recording through
// the main unit's wave devices.

#include "rig/RigMachine.h"

#include <cstdio>

namespace rig {

// Each unit's subdevices, links and physical connections, and the check of
// every filter descriptor; 0 when both units have theirs.
int ShowWdmSubdevices(std::FILE* out, RigMachine& rig);
// 16-bit stereo on "WaveA1" and 32-bit stereo from "WaveC1" for `seconds`;
// 0 when both directions arrived intact.
int RunWdmAudio(std::FILE* out, RigMachine& rig, uint32_t seconds);

} // namespace rig
