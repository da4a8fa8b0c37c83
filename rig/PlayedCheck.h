#pragma once
// The unit's samples of one channel of a 16-bit render stream carrying a
// frame-indexed pattern (the channel's number above a frame counter, as the
// test clients write it): silence, then the pattern as sample x 65536, frame
// after frame. Counts the samples and the breaks in the count.

#include <cstdint>
#include <optional>
#include <vector>

namespace rig {

struct PlayedCheck {
    explicit PlayedCheck(uint32_t frameMask) : mFrameMask(frameMask) {}

    uint32_t mFrameMask;
    uint64_t mSamples = 0;
    uint64_t mBreaks = 0;
    std::optional<uint32_t> mFirstFrame;

    void Take(const std::vector<uint32_t>& samples, uint32_t channel)
    {
        uint32_t last = 0;
        for (uint32_t sample : samples) {
            if (sample == 0 && !mFirstFrame) {
                continue;
            }
            const uint32_t value = sample >> 16;
            if ((sample & 0xFFFF) != 0 || value >> 13 != channel + 1) {
                ++mBreaks;
                continue;
            }
            const uint32_t frame = value & mFrameMask;
            mBreaks += mFirstFrame && frame != ((last + 1) & mFrameMask) ? 1 : 0;
            mFirstFrame = mFirstFrame.value_or(frame);
            last = frame;
            ++mSamples;
        }
    }
};

} // namespace rig
