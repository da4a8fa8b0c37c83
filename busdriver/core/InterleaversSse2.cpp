// The interleavers in SSE2, which every x86-64 processor has: four frames at
// a time, the byte swap in shifts.
#include "busdriver/core/ProcessorInterleavers.h"

#if defined(__SSE2__)

#include "busdriver/core/InterleaverWalk.h"
#include "busdriver/core/QuadletBlocks128.h"

namespace core {

namespace {

struct ShiftSwap {
    static __m128i Of(__m128i x)
    {
        x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
        return _mm_or_si128(_mm_slli_epi32(x, 16), _mm_srli_epi32(x, 16));
    }
};

using Blocks = x86::QuadletBlocks128<ShiftSwap>;

constexpr InterleaverSet kSse2 = walk::Set<Blocks>("sse2");

} // namespace

const InterleaverSet* Sse2Interleavers() { return &kSse2; }

} // namespace core

#else

const core::InterleaverSet* core::Sse2Interleavers() { return nullptr; }

#endif
