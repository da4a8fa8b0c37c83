#pragma once
// The main unit's audio, run for a few seconds of virtual time: how long the
// stream took to come "In Sync", the frames moved each way, the rate the
// driver measured, and the fault counters of both ends.

#include "tests/core/support/CoreMachine.h"
#include "tests/core/support/StreamHarness.h"

#include <cstdio>

namespace rig {

// 0 when the stream locked and moved every sample with every counter at zero.
// `started` is the cycle at which audio was started.
int RunAudio(std::FILE* out, coretest::CoreMachine& machine, coretest::TestPlatformDevice& main,
             coretest::StreamHarness& harness, sim::Cycles started, uint32_t seconds);

} // namespace rig
