#pragma once
// The LCD emulator on the machine's desktop: Glimmer installed and started,
// the host's display text shown on its bar, the bar docked with a band, a
// second start refused, the main unit unplugged, the state saved at exit.

#include "rig/Options.h"

#include <cstdio>

namespace rig {

int LcdTour(std::FILE* out, const Options& options);

} // namespace rig
