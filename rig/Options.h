#pragma once
// What the command line sets for a scenario.

#include "protocol/BufferSize.h"

#include <cstdint>
#include <string>

namespace rig {

struct Options {
    uint32_t mRate = 48000;                        // --rate HZ
    uint32_t mLatency = protocol::kDefaultLatency; // --latency INDEX
    std::string mRegistryFolder;                   // --registry DIR; empty: in memory
    uint32_t mSeconds = 0;                         // --seconds N for the paced run; 0: until interrupted
    std::string mPicturesFolder = "rig-pictures";  // --pictures DIR: pictures of the desktop's windows
};

} // namespace rig
