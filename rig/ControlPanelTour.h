#pragma once
// An ASIO host's control-panel request on the machine with the units plugged
// and the panel not running: the driver asks the shell to run the Control
// Panel's runner on the applet, which opens the applet's entry, which starts
// the panel; the request once more hands over to the running panel.

#include "rig/Options.h"

#include <cstdio>

namespace rig {

// 0 when every step went as expected.
int ControlPanelTour(std::FILE* out, const Options& options);

} // namespace rig
