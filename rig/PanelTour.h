#pragma once
// The control panel on the machine's desktop: started from the system
// folder with a main and an expansion unit plugged in, its pages pictured,
// the pages used as a person uses them, the panel key, a second start, and
// its end with Shift and OK.

#include "rig/Options.h"

#include <cstdio>

namespace rig {

// 0 when every step went as expected.
int PanelTour(std::FILE* out, const Options& options);

} // namespace rig
