#pragma once
// The rig's scenarios: each assembles the machine, runs, and prints a report.

#include "rig/Options.h"

#include <cstdio>

namespace rig {

struct Scenario {
    const char* mName;
    const char* mSummary;
    int (*mRun)(std::FILE* out, const Options& options);
};

// The first one is the default.
const Scenario* Scenarios(size_t& count);

} // namespace rig
