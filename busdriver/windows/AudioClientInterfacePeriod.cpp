// The direct-call client's period: input halves into its rings, its
// callback, its rings into the output halves.
#include "busdriver/windows/AudioClientInterface.h"
#include "busdriver/windows/SaturatingAdd.h"

#include <cstring>

namespace windows {

namespace {

constexpr uint32_t kHalfFrames = 2048;

uint32_t* HalfOf(const ChannelHalfPair& pair, uint32_t half) { return half == 0 ? pair.mHalfA : pair.mHalfB; }

} // namespace

uint32_t AudioClientInterface::ProcessClientPeriod(uint32_t half, uint64_t copyMask, uint64_t mixMask)
{
    const uint32_t frames = GetBufferFrames();
    const uint32_t position = (mFramesDone * 4) & (mRingWrap - 1);
    // The offset comes back from the client: a period that would run past
    // its ring or a half is not exchanged.
    const bool exchange = half <= 1 && frames <= kHalfFrames && mRingOffset <= kRingBytes - frames * 4;
    const uint32_t first = mRingOffset / 4;

    if (exchange) {
        for (uint32_t c = 0; c < kDeviceChannels; ++c) {
            uint32_t* source = HalfOf(mInputHalves[c], half);
            if ((mInputMask >> c & 1) != 0 && source != nullptr && mInputRings[c] != nullptr) {
                std::memcpy(mInputRings[c] + first, source, frames * 4);
            }
        }
    }

    const uint32_t next = mPeriodCallback != nullptr ? mPeriodCallback(position, mPeriodContext) : 0;

    if (exchange) {
        for (uint32_t c = 0; c < kDeviceChannels; ++c) {
            uint32_t* target = HalfOf(mOutputHalves[c], half);
            const uint32_t* ring = mOutputRings[c];
            if (target == nullptr || ring == nullptr) {
                continue;
            }
            if ((copyMask >> c & 1) != 0) {
                std::memcpy(target, ring + first, frames * 4);
            }
            if ((mixMask >> c & 1) != 0) {
                for (uint32_t i = 0; i < frames; ++i) {
                    target[i] = uint32_t(SaturatingAdd(int32_t(target[i]), int32_t(ring[first + i])));
                }
            }
        }
    }

    mFramesDone += frames;
    mRingOffset = next & (mRingWrap - 1);
    return mRingOffset;
}

} // namespace windows
