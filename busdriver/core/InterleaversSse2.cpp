// The interleavers in SSE2, which every x86-64 processor has: four frames at
// a time inside each segment (InterleaverQuads.h). The byte swap is in
// shifts.
#include "busdriver/core/ProcessorInterleavers.h"

#if defined(__SSE2__)

#include "busdriver/core/InterleaverQuads.h"
#include "busdriver/core/InterleaverWalk.h"

namespace core {

namespace {

struct Sse2 : walk::BySegment<Sse2> {
    static __m128i Swap(__m128i x)
    {
        x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
        return _mm_or_si128(_mm_slli_epi32(x, 16), _mm_srli_epi32(x, 16));
    }

    template <size_t K>
    static void InSegment(const uint8_t* p, size_t n, uint32_t* const* d, size_t f)
    {
        quads::Blocks<Sse2>::InSegment<K>(p, n, d, f);
    }

    template <size_t K>
    static void OutSegment(uint8_t* p, size_t n, const uint32_t* const* d, size_t f)
    {
        quads::Blocks<Sse2>::OutSegment<K>(p, n, d, f);
    }
};

constexpr InterleaverSet kSse2 = walk::Set<Sse2>("sse2");

} // namespace

const InterleaverSet* Sse2Interleavers() { return &kSse2; }

} // namespace core

#else

const core::InterleaverSet* core::Sse2Interleavers() { return nullptr; }

#endif
