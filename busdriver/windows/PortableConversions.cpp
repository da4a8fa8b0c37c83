// The portable conversions: a word load or store per sample. They are the
// reference every processor's own set is held to, and the set used where the
// processor has none.
#include "busdriver/windows/ClientStreamConversionSets.h"

#include "busdriver/windows/SaturatingAdd.h"

#include <bit>
#include <cstddef>
#include <cstring>

namespace windows {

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

// A mono or stereo stream's step is known when compiled, so that the
// compiler moves several samples at a time. A step of no whole words it
// cannot load as a vector: four samples' words are loaded one by one and then
// widened, added and stored as one.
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

constexpr ConversionSet kPortable = {
    "portable",
    {&RenderWhole<2, false>, &RenderWhole<3, false>, &RenderWhole<4, false>},
    {&RenderWhole<2, true>, &RenderWhole<3, true>, &RenderWhole<4, true>},
    {&CaptureWhole<2>, &CaptureWhole<3>, &CaptureWhole<4>},
};

} // namespace

const ConversionSet& PortableConversions() { return kPortable; }

} // namespace windows
