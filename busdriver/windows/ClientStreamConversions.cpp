#include "busdriver/windows/ClientStreamConversions.h"

#include "busdriver/windows/SaturatingAdd.h"

#include <bit>
#include <cstddef>
#include <cstring>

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

// Little-endian words of the ring, whatever the host's order.
template <typename Word>
Word LoadLittle(const uint8_t* at)
{
    Word w;
    std::memcpy(&w, at, sizeof w);
    if constexpr (std::endian::native == std::endian::big) {
        w = sizeof w == 2 ? Word(__builtin_bswap16(uint16_t(w))) : Word(__builtin_bswap32(uint32_t(w)));
    }
    return w;
}

template <typename Word>
void StoreLittle(uint8_t* at, Word w)
{
    if constexpr (std::endian::native == std::endian::big) {
        w = sizeof w == 2 ? Word(__builtin_bswap16(uint16_t(w))) : Word(__builtin_bswap32(uint32_t(w)));
    }
    std::memcpy(at, &w, sizeof w);
}

// One sample of S bytes inside the ring as one 32-bit word holding it in its
// low bytes: what WidenSample and NarrowSample do byte by byte. The word's
// other bytes are read, and written back as they were.
template <uint32_t S>
uint32_t Widen(const uint8_t* at)
{
    return LoadLittle<uint32_t>(at) << (32 - 8 * S);
}

template <uint32_t S>
void Narrow(uint32_t sample, uint8_t* at)
{
    if constexpr (S == 4) {
        StoreLittle<uint32_t>(at, sample);
    } else {
        constexpr uint32_t kOthers = ~0u << (8 * S);
        StoreLittle<uint32_t>(at, (LoadLittle<uint32_t>(at) & kOthers) | sample >> (32 - 8 * S));
    }
}

// Where the samples lie closer than a word, each its own bytes: a word
// written back would hold up the next sample's store.
template <uint32_t S>
void NarrowPacked(uint32_t sample, uint8_t* at)
{
    if constexpr (S == 2) {
        StoreLittle<uint16_t>(at, uint16_t(sample >> 16));
    } else if constexpr (S == 3) {
        StoreLittle<uint16_t>(at, uint16_t(sample >> 8));
        at[2] = uint8_t(sample >> 24);
    } else {
        StoreLittle<uint32_t>(at, sample);
    }
}

template <bool Mix>
void Store(uint32_t* target, uint32_t i, uint32_t value)
{
    target[i] = Mix ? uint32_t(SaturatingAdd(int32_t(target[i]), int32_t(value))) : value;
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

// A run of whole samples; a mono or stereo stream's step is known when
// compiled, so that the compiler moves several samples at a time. A step of
// no whole words it cannot load as a vector: four samples' words are loaded
// one by one and then widened, added and stored as one.
template <uint32_t S, uint32_t Step, bool Mix>
void RenderRun(const uint8_t* __restrict p, uint32_t step, uint32_t run, uint32_t* __restrict target)
{
    uint32_t r = 0;
    if constexpr (Step != 0) {
        step = Step;
    }
    if constexpr (Step % 4 != 0) {
        constexpr uint32_t kBlock = 4;
        for (; run - r >= kBlock; r += kBlock) {
            const uint8_t* q = p + size_t(r) * Step;
            const uint32_t w[kBlock] = {Widen<S>(q), Widen<S>(q + Step), Widen<S>(q + 2 * Step), Widen<S>(q + 3 * Step)};
            for (uint32_t j = 0; j < kBlock; ++j) {
                Store<Mix>(target + r, j, w[j]);
            }
        }
    }
    for (; r < run; ++r) {
        Store<Mix>(target, r, Widen<S>(p + size_t(r) * step));
    }
}

template <uint32_t S, uint32_t Step>
void CaptureRun(uint8_t* __restrict p, uint32_t step, uint32_t run, const uint32_t* __restrict source)
{
    if constexpr (Step != 0) {
        step = Step;
    }
    for (uint32_t r = 0; r < run; ++r) {
        if constexpr (Step == S) {
            NarrowPacked<S>(source[r], p + size_t(r) * step);
        } else {
            Narrow<S>(source[r], p + size_t(r) * step);
        }
    }
}

template <uint32_t S, bool Mix>
void RenderWhole(const uint8_t* p, uint32_t step, uint32_t run, uint32_t* target)
{
    if (step == S) {
        RenderRun<S, S, Mix>(p, step, run, target);
    } else if (step == 2 * S) {
        RenderRun<S, 2 * S, Mix>(p, step, run, target);
    } else {
        RenderRun<S, 0, Mix>(p, step, run, target);
    }
}

template <uint32_t S>
void CaptureWhole(uint8_t* p, uint32_t step, uint32_t run, const uint32_t* source)
{
    if (step == S) {
        CaptureRun<S, S>(p, step, run, source);
    } else if (step == 2 * S) {
        CaptureRun<S, 2 * S>(p, step, run, source);
    } else {
        CaptureRun<S, 0>(p, step, run, source);
    }
}

// Positions run on in 32 bits and are masked for every sample, as each byte
// of the byte path is.
template <uint32_t S, bool Mix>
void Render(const RingChannel& ring, uint32_t frames, uint32_t* target)
{
    uint32_t position = ring.mOffset + ring.mChannel * S;
    for (uint32_t i = 0; i < frames;) {
        const uint32_t at = position & ring.mMask;
        if (const uint32_t run = WholeRun(ring, at, frames - i); run != 0) {
            RenderWhole<S, Mix>(ring.mRing + at, ring.mFrameBytes, run, target + i);
            i += run;
            position += run * ring.mFrameBytes;
            continue;
        }
        uint8_t bytes[4] = {};
        for (uint32_t b = 0; b < S; ++b) {
            bytes[b] = ring.mRing[(position + b) & ring.mMask];
        }
        Store<Mix>(target, i, WidenSample(bytes, S));
        ++i;
        position += ring.mFrameBytes;
    }
}

template <uint32_t S>
void Capture(const RingChannel& ring, uint32_t frames, const uint32_t* source)
{
    uint32_t position = ring.mOffset + ring.mChannel * S;
    for (uint32_t i = 0; i < frames;) {
        const uint32_t at = position & ring.mMask;
        if (const uint32_t run = WholeRun(ring, at, frames - i); run != 0) {
            CaptureWhole<S>(ring.mRing + at, ring.mFrameBytes, run, source + i);
            i += run;
            position += run * ring.mFrameBytes;
            continue;
        }
        uint8_t bytes[4];
        NarrowSample(source[i], bytes, S);
        for (uint32_t b = 0; b < S; ++b) {
            ring.mRing[(position + b) & ring.mMask] = bytes[b];
        }
        ++i;
        position += ring.mFrameBytes;
    }
}

} // namespace

// The width (and whether to mix) is chosen once per channel and period.
void RenderRingChannel(const RingChannel& ring, uint32_t frames, uint32_t* target, bool mix)
{
    switch (ring.mSampleBytes) {
    case 2:
        return mix ? Render<2, true>(ring, frames, target) : Render<2, false>(ring, frames, target);
    case 3:
        return mix ? Render<3, true>(ring, frames, target) : Render<3, false>(ring, frames, target);
    default:
        return mix ? Render<4, true>(ring, frames, target) : Render<4, false>(ring, frames, target);
    }
}

void CaptureRingChannel(const RingChannel& ring, uint32_t frames, const uint32_t* source)
{
    switch (ring.mSampleBytes) {
    case 2:
        return Capture<2>(ring, frames, source);
    case 3:
        return Capture<3>(ring, frames, source);
    default:
        return Capture<4>(ring, frames, source);
    }
}

} // namespace windows
