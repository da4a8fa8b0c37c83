#pragma once
// `vexa-rig removals`: the main unit plugged, opened, mapped, streamed and
// surprise-removed, again and again, the host carrying on in each of the four
// ways a host may.

#include "rig/Options.h"

#include <cstdio>

namespace rig {

// Non-zero on any failure: a round that did not stream, a mapping left after
// the handle closed, a removal that did not finish, a verifier failure, pool
// left held at unload.
int RemovalStorm(std::FILE* out, const Options& options);

} // namespace rig
