#pragma once
// Pattern samples of one channel as a receiver takes them: how many, and how
// many did not follow the one before (a break).

#include "sim/StreamPacketFormat.h"

#include <cstddef>
#include <cstdint>

namespace rig {

struct SignalCheck {
    bool mSeen = false;
    uint32_t mLast = 0;
    uint64_t mSamples = 0;
    uint64_t mBreaks = 0;

    void Take(uint32_t channel, const uint32_t* samples, size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            if (sim::PatternChannel(samples[i]) != channel) {
                continue;
            }
            if (mSeen && samples[i] != sim::NextPatternSample(mLast)) {
                ++mBreaks;
            }
            mSeen = true;
            mLast = samples[i];
            ++mSamples;
        }
    }
    bool Intact() const { return mSamples != 0 && mBreaks == 0; }
};

} // namespace rig
