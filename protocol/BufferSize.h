#pragma once
// The buffer-size table indexed by the latency setting. Every lookup goes
// through BufferFramesForLatency: the index is set from user mode and
// persisted, so it may hold anything.

#include <cstdint>

namespace protocol {

inline constexpr uint32_t kLatencyEntries = 8;
inline constexpr uint32_t kBufferFramesTable[kLatencyEntries] = {0, 32, 64, 128, 256, 512, 1024, 2048};
inline constexpr uint32_t kDefaultLatency = 4;

// Index 0 ("not used", 0 frames) and any index past the table answer as the
// default index.
constexpr uint32_t BufferFramesForLatency(uint32_t latency)
{
    if (latency == 0 || latency >= kLatencyEntries) {
        latency = kDefaultLatency;
    }
    return kBufferFramesTable[latency];
}

static_assert(BufferFramesForLatency(kDefaultLatency) == 256);

} // namespace protocol
