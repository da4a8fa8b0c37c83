#pragma once
// The machine's desktop in the rig: a small program installed in the system
// folder, started from its file, run through timers, input, a modal dialog
// and a message box, with pictures of its windows.

#include "rig/Options.h"
#include "rig/RigMachine.h"

#include <cstdio>

namespace rig {

// 0 when every step went as expected.
int DesktopTour(std::FILE* out, RigMachine& rig, const Options& options);

} // namespace rig
