#pragma once
// Seconds of virtual time.

#include "sim/VirtualClock.h"

namespace rig {

inline double Seconds(sim::Cycles cycles) { return double(cycles) / double(sim::kCyclesPerSecond); }

} // namespace rig
