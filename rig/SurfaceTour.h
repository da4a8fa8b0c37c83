#pragma once
// The control surface on the device core's test platform: a layout-A and a
// layout-B main unit and an expansion unit, each on its own machine, run one
// script of presses, touches and turns in the native, Mackie Control and HUI
// protocols, and show the MIDI the host received on the surface's cable; then
// the unit switching rate by itself and the LED and fader test sweeps.

#include <cstdio>

namespace rig {

int SurfaceTour(std::FILE* out);

} // namespace rig
