// The direct-call client's period: input halves into its rings, its
// callback, its rings into the output halves. The exchange stays inside each
// ring: a period that would pass the ring's end goes on at its start.
#include "busdriver/windows/AudioClientInterface.h"
#include "busdriver/windows/SaturatingAdd.h"

#include <algorithm>
#include <cstring>

namespace windows {

namespace {

// A period exchanges halves only when the buffer size fits in this many frames; with a larger size
// only the callback runs.
constexpr uint32_t kHalfFrames = 2048;
constexpr uint32_t kRingBytes = AudioClientInterface::kRingBytes;

// Half 0 selects A and any other value selects B; the exchange only passes 0 or 1.
uint32_t* HalfOf(const ChannelHalfPair& pair, uint32_t half) { return half == 0 ? pair.mHalfA : pair.mHalfB; }

// `bytes` at `offset` of the ring, in at most two pieces.
void ToRing(uint32_t* ring, uint32_t offset, const uint32_t* from, uint32_t bytes)
{
    auto* target = reinterpret_cast<uint8_t*>(ring);
    const auto* source = reinterpret_cast<const uint8_t*>(from);
    // The offset must be below kRingBytes and `bytes` at most kRingBytes. The first copy fills up
    // to the ring's end and the second copies the rest from the start. Example: offset
    // kRingBytes-8 with 32 bytes puts 8 bytes at the end and 24 at the start.
    const uint32_t first = std::min(bytes, kRingBytes - offset);
    std::memcpy(target + offset, source, first);
    std::memcpy(target, source + first, bytes - first);
}

// This mirrors ToRing: the first piece is read up to the ring's end and the rest from its start.
void FromRing(uint32_t* to, const uint32_t* ring, uint32_t offset, uint32_t bytes)
{
    const auto* source = reinterpret_cast<const uint8_t*>(ring);
    auto* target = reinterpret_cast<uint8_t*>(to);
    const uint32_t first = std::min(bytes, kRingBytes - offset);
    std::memcpy(target, source + offset, first);
    std::memcpy(target + first, source, bytes - first);
}

// Each ring word is added into the half through SaturatingAdd, so existing output is kept and the
// client's samples are added to it.
void MixSamples(uint32_t* target, const uint32_t* ring, uint32_t frames)
{
    for (uint32_t i = 0; i < frames; ++i) {
        target[i] = SaturatingAdd(target[i], ring[i]);
    }
}

void MixFromRing(uint32_t* target, const uint32_t* ring, uint32_t offset, uint32_t frames)
{
    // A word-aligned offset lets the ring be indexed as words. `first` counts the whole words
    // before the end.
    if (offset % 4 == 0) {
        const uint32_t first = std::min(frames, (kRingBytes - offset) / 4);
        MixSamples(target, ring + offset / 4, first);
        MixSamples(target + first, ring, frames - first);
        return;
    }
    // A client's odd offset: each sample read on its own, around the end.
    const auto* bytes = reinterpret_cast<const uint8_t*>(ring);
    // Each sample's four bytes are gathered modulo the ring size, and memcpy then builds the word
    // without an unaligned read.
    for (uint32_t i = 0; i < frames; ++i) {
        uint8_t sample[4];
        for (uint32_t b = 0; b < 4; ++b) {
            sample[b] = bytes[(offset + 4 * i + b) % kRingBytes];
        }
        uint32_t value;
        std::memcpy(&value, sample, sizeof value);
        target[i] = SaturatingAdd(target[i], value);
    }
}

} // namespace

uint32_t AudioClientInterface::ProcessClientPeriod(uint32_t half, uint64_t copyMask, uint64_t mixMask)
{
    const uint32_t frames = GetBufferFrames();
    // mRingWrap must be a power of two for the mask to act as a modulo. Example: 3000 frames done
    // with mRingWrap 8192 gives 12000 & 8191 = 3808.
    const uint32_t position = (mFramesDone * 4) & (mRingWrap - 1);
    const bool exchange = half <= 1 && frames <= kHalfFrames;
    const uint32_t bytes = frames * 4;
    const uint32_t offset = mRingOffset % kRingBytes;

    if (exchange) {
        // The mask is read once, so the whole loop works on one set of channels.
        const uint64_t inputs = mInputMask;
        for (uint32_t c = 0; c < kDeviceChannels; ++c) {
            const uint32_t* source = HalfOf(mInputHalves[c], half);
            if ((inputs >> c & 1) != 0 && source != nullptr && mInputRings[c] != nullptr) {
                ToRing(mInputRings[c], offset, source, bytes);
            }
        }
    }

    void* context = nullptr;
    // The callback and its context are read as a pair. With no callback, `next` is 0 and the ring
    // offset returns to the start.
    const DirectPeriodCallback callback = LoadCallbackPair(mPeriodCallback, mPeriodContext, context);
    const uint32_t next = callback != nullptr ? callback(position, context) : 0;

    // Outputs are read only after the callback, so they hold what the client wrote for this
    // period.
    if (exchange) {
        for (uint32_t c = 0; c < kDeviceChannels; ++c) {
            uint32_t* target = HalfOf(mOutputHalves[c], half);
            const uint32_t* ring = mOutputRings[c];
            if (target == nullptr || ring == nullptr) {
                continue;
            }
            // A channel set in both masks is copied, not mixed.
            if ((copyMask >> c & 1) != 0) {
                FromRing(target, ring, offset, bytes);
            } else if ((mixMask >> c & 1) != 0) {
                MixFromRing(target, ring, offset, frames);
            }
        }
    }

    mFramesDone += frames;
    // The client's offset is masked into the ring. That value becomes the next period's offset and
    // is returned.
    mRingOffset = next & (mRingWrap - 1);
    return mRingOffset;
}

} // namespace windows
