#pragma once
// The Control Panel on the machine with the units plugged: it lists the
// system folder's applet, opens its entry twice (the panel starts, then a
// second panel hands over to it) and closes, unloading the applet.

#include "rig/Options.h"

#include <cstdio>

namespace rig {

// 0 when every step went as expected.
int AppletTour(std::FILE* out, const Options& options);

} // namespace rig
