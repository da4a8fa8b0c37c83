#pragma once
// `vexa-rig resets`: bus resets while an ASIO host streams on the main unit.

#include "rig/Options.h"

#include <cstdio>

namespace rig {

// Non-zero on any failure: a stream that does not lock again, samples not
// intact after the storm, a verifier failure, pool left held at unload.
int ResetStorm(std::FILE* out, const Options& options);

} // namespace rig
