// The walk along one channel of a ring: runs of whole words to the set's
// routines, the byte path where a sample's word would pass the ring's end.
#include "busdriver/windows/ClientStreamConversions.h"

#include "busdriver/windows/SaturatingAdd.h"

namespace windows {

uint32_t WidenSample(const uint8_t* bytes, uint32_t sampleBytes)
{
    switch (sampleBytes) {
    case 2:
        return uint32_t(bytes[0]) << 16 | uint32_t(bytes[1]) << 24;
    case 3:
        return uint32_t(bytes[0]) << 8 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 24;
    default:
        return uint32_t(bytes[0]) | uint32_t(bytes[1]) << 8 | uint32_t(bytes[2]) << 16 | uint32_t(bytes[3]) << 24;
    }
}

void NarrowSample(uint32_t sample, uint8_t* bytes, uint32_t sampleBytes)
{
    const uint32_t shift = 32 - 8 * sampleBytes;
    for (uint32_t b = 0; b < sampleBytes; ++b) {
        bytes[b] = uint8_t(sample >> (shift + 8 * b));
    }
}

namespace {

uint32_t WidthIndex(uint32_t sampleBytes)
{
    return sampleBytes == 2 ? 0 : sampleBytes == 3 ? 1 : 2;
}

// How many samples from ring position `at` on have their whole word before
// the ring's end: 0 when the one at `at` has not. Only a power-of-two ring
// wraps as the mask says; any other is taken byte by byte.
uint32_t WholeRun(const RingChannel& ring, uint32_t at, uint32_t left)
{
    constexpr uint32_t kWord = 4;
    const uint64_t size = uint64_t(ring.mMask) + 1;
    if ((size & (size - 1)) != 0 || at + uint64_t(kWord) > size) {
        return 0;
    }
    const uint64_t run = (size - at - kWord) / ring.mFrameBytes + 1;
    return run < left ? uint32_t(run) : left;
}

} // namespace

// Positions run on in 32 bits and are masked for every sample, as each byte
// of the byte path is. The width (and whether to mix) is chosen once per
// channel and period.
void RenderRingChannel(const ConversionSet& set, const RingChannel& ring, uint32_t frames, uint32_t* target, bool mix)
{
    const uint32_t sampleBytes = ring.mSampleBytes;
    const RenderRun whole = (mix ? set.mMix : set.mRender)[WidthIndex(sampleBytes)];
    uint32_t position = ring.mOffset + ring.mChannel * sampleBytes;
    for (uint32_t i = 0; i < frames;) {
        const uint32_t at = position & ring.mMask;
        if (const uint32_t run = WholeRun(ring, at, frames - i); run != 0) {
            whole(ring.mRing + at, ring.mFrameBytes, run, target + i);
            i += run;
            position += run * ring.mFrameBytes;
            continue;
        }
        uint8_t bytes[4] = {};
        for (uint32_t b = 0; b < sampleBytes; ++b) {
            bytes[b] = ring.mRing[(position + b) & ring.mMask];
        }
        const uint32_t value = WidenSample(bytes, sampleBytes);
        target[i] = mix ? uint32_t(SaturatingAdd(int32_t(target[i]), int32_t(value))) : value;
        ++i;
        position += ring.mFrameBytes;
    }
}

void CaptureRingChannel(const ConversionSet& set, const RingChannel& ring, uint32_t frames, const uint32_t* source)
{
    const uint32_t sampleBytes = ring.mSampleBytes;
    const CaptureRun whole = set.mCapture[WidthIndex(sampleBytes)];
    uint32_t position = ring.mOffset + ring.mChannel * sampleBytes;
    for (uint32_t i = 0; i < frames;) {
        const uint32_t at = position & ring.mMask;
        if (const uint32_t run = WholeRun(ring, at, frames - i); run != 0) {
            whole(ring.mRing + at, ring.mFrameBytes, run, source + i);
            i += run;
            position += run * ring.mFrameBytes;
            continue;
        }
        uint8_t bytes[4];
        NarrowSample(source[i], bytes, sampleBytes);
        for (uint32_t b = 0; b < sampleBytes; ++b) {
            ring.mRing[(position + b) & ring.mMask] = bytes[b];
        }
        ++i;
        position += ring.mFrameBytes;
    }
}

void RenderRingChannel(const RingChannel& ring, uint32_t frames, uint32_t* target, bool mix)
{
    RenderRingChannel(ChosenConversions(), ring, frames, target, mix);
}

void CaptureRingChannel(const RingChannel& ring, uint32_t frames, const uint32_t* source)
{
    CaptureRingChannel(ChosenConversions(), ring, frames, source);
}

} // namespace windows
