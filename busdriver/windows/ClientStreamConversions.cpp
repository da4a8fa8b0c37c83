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

// Whether every byte of the period lies before the ring's end, so that it
// can be read without wrapping each byte.
bool Contiguous(const RingChannel& ring, uint32_t frames)
{
    if (frames == 0) {
        return true;
    }
    const uint64_t first = ring.mOffset & ring.mMask;
    const uint64_t last = first + uint64_t(frames - 1) * ring.mFrameBytes + uint64_t(ring.mChannel) * ring.mSampleBytes +
                          ring.mSampleBytes - 1;
    // Only a power-of-two ring wraps as the mask says; any other is taken byte by byte.
    return (ring.mMask & (ring.mMask + 1)) == 0 && last <= ring.mMask;
}

void Store(uint32_t* target, uint32_t i, uint32_t value, bool mix)
{
    target[i] = mix ? uint32_t(SaturatingAdd(int32_t(target[i]), int32_t(value))) : value;
}

} // namespace

void RenderRingChannel(const RingChannel& ring, uint32_t frames, uint32_t* target, bool mix)
{
    const uint32_t sampleBytes = ring.mSampleBytes;
    if (Contiguous(ring, frames)) {
        const uint8_t* at = ring.mRing + (ring.mOffset & ring.mMask) + ring.mChannel * sampleBytes;
        for (uint32_t i = 0; i < frames; ++i, at += ring.mFrameBytes) {
            Store(target, i, WidenSample(at, sampleBytes), mix);
        }
        return;
    }
    uint32_t position = ring.mOffset + ring.mChannel * sampleBytes;
    for (uint32_t i = 0; i < frames; ++i, position += ring.mFrameBytes) {
        uint8_t bytes[4] = {};
        for (uint32_t b = 0; b < sampleBytes; ++b) {
            bytes[b] = ring.mRing[(position + b) & ring.mMask];
        }
        Store(target, i, WidenSample(bytes, sampleBytes), mix);
    }
}

void CaptureRingChannel(const RingChannel& ring, uint32_t frames, const uint32_t* source)
{
    const uint32_t sampleBytes = ring.mSampleBytes;
    if (Contiguous(ring, frames)) {
        uint8_t* at = ring.mRing + (ring.mOffset & ring.mMask) + ring.mChannel * sampleBytes;
        for (uint32_t i = 0; i < frames; ++i, at += ring.mFrameBytes) {
            NarrowSample(source[i], at, sampleBytes);
        }
        return;
    }
    uint32_t position = ring.mOffset + ring.mChannel * sampleBytes;
    for (uint32_t i = 0; i < frames; ++i, position += ring.mFrameBytes) {
        uint8_t bytes[4];
        NarrowSample(source[i], bytes, sampleBytes);
        for (uint32_t b = 0; b < sampleBytes; ++b) {
            ring.mRing[(position + b) & ring.mMask] = bytes[b];
        }
    }
}

} // namespace windows
