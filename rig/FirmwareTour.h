#pragma once
// The firmware scenario: images for both partitions of both kinds of unit,
// refused when one is damaged, then flashed on a main and an expansion unit
// through the update page with a block corrupted once, the progress as the
// page showed it, what each partition holds, and the versions the units
// report after a power cycle.

#include "rig/Options.h"

#include <cstdio>

namespace rig {

int FirmwareTour(std::FILE* out, const Options& options);

} // namespace rig
