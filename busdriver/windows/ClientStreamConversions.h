#pragma once
// The WDM streams' samples between their rings and the 32-bit channel
// halves. A ring is a circular byte buffer: byte j from offset O lies at
// (O + j) & mask, each byte wrapped on its own, so a frame may straddle the
// ring's end. Samples in the rings are little-endian signed PCM of 2, 3 or 4
// bytes; the halves hold left-justified 32-bit samples.

#include "busdriver/windows/ClientStreamConversionSets.h"

#include <cstdint>

namespace windows {

struct RingChannel {
    uint8_t* mRing;
    uint32_t mMask;       // ring size - 1
    uint32_t mOffset;     // of the first frame
    uint32_t mFrameBytes; // F
    uint32_t mSampleBytes; // S: 2, 3 or 4
    uint32_t mChannel;    // k: the sample at mOffset + i * F + k * S
};

// One channel of `frames` frames from the ring, widened to 32 bits, written
// into `target` or (mix) added to it with saturation.
void RenderRingChannel(const RingChannel& ring, uint32_t frames, uint32_t* target, bool mix);
// One channel of `frames` samples from `source`, narrowed into the ring.
void CaptureRingChannel(const RingChannel& ring, uint32_t frames, const uint32_t* source);

// The same with the runs of whole words taken by the given set's routines
// (the two above take the chosen set's).
void RenderRingChannel(const ConversionSet& set, const RingChannel& ring, uint32_t frames, uint32_t* target, bool mix);
void CaptureRingChannel(const ConversionSet& set, const RingChannel& ring, uint32_t frames, const uint32_t* source);

// One sample as the conversions take and give it.
uint32_t WidenSample(const uint8_t* bytes, uint32_t sampleBytes);
void NarrowSample(uint32_t sample, uint8_t* bytes, uint32_t sampleBytes);

} // namespace windows
