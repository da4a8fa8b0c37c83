// The interleavers in AVX2, for processors that have it (the selection asks
// the processor once). Widths 4 and up go in blocks of eight frames, the
// rest of a segment, and widths 1-3, four frames at a time
// (InterleaverQuads.h), so that nothing outside a segment or its frames'
// array words is touched and nothing needs a mask.
// This file alone is built for AVX2; nothing here runs before that question.
#include "busdriver/core/ProcessorInterleavers.h"

#if defined(__AVX2__)

#include "busdriver/core/InterleaverQuads.h"
#include "busdriver/core/InterleaverWalk.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <utility>

namespace core {

namespace {

__m256i Swap(__m256i x)
{
    return _mm256_shuffle_epi8(x, _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0,
                                                   7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
}

__m128i Load128(const void* at) { return _mm_loadu_si128(static_cast<const __m128i*>(at)); }
void Store128(void* at, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(at), v); }

// Within each 128-bit half: rows (a quadlet run of one frame each) into
// columns, and back.
void Transpose(__m256i& a, __m256i& b, __m256i& c, __m256i& d)
{
    const __m256i ab0 = _mm256_unpacklo_epi32(a, b);
    const __m256i cd0 = _mm256_unpacklo_epi32(c, d);
    const __m256i ab1 = _mm256_unpackhi_epi32(a, b);
    const __m256i cd1 = _mm256_unpackhi_epi32(c, d);
    a = _mm256_unpacklo_epi64(ab0, cd0);
    b = _mm256_unpackhi_epi64(ab0, cd0);
    c = _mm256_unpacklo_epi64(ab1, cd1);
    d = _mm256_unpackhi_epi64(ab1, cd1);
}

struct Avx2;
using Quads = quads::Blocks<Avx2>;

// Eight frames of widths 4 and up: four quadlets of each frame at a time,
// frames i and i + 4 in the two halves of a register; the last run ends at
// the frame's end (so its first quadlets repeat the run before).
template <size_t K>
struct Eight {
    static constexpr size_t At(size_t g) { return 4 * g + 4 <= K ? 4 * g : K - 4; }

    template <size_t G>
    static void In(const uint8_t* p, uint32_t* const* d, size_t f)
    {
        constexpr size_t at = At(G);
        __m256i r[4];
        for (size_t i = 0; i < 4; ++i) {
            r[i] = _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(p + 4 * (K * i + at))),
                                           Load128(p + 4 * (K * (i + 4) + at)), 1);
        }
        Transpose(r[0], r[1], r[2], r[3]);
        for (size_t m = 0; m < 4; ++m) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(d[at + m] + f), Swap(r[m]));
        }
    }
    template <size_t G>
    static void Out(uint8_t* p, const uint32_t* const* d, size_t f)
    {
        constexpr size_t at = At(G);
        __m256i r[4];
        for (size_t m = 0; m < 4; ++m) {
            r[m] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(d[at + m] + f));
        }
        Transpose(r[0], r[1], r[2], r[3]);
        for (size_t i = 0; i < 4; ++i) {
            const __m256i v = Swap(r[i]);
            Store128(p + 4 * (K * i + at), _mm256_castsi256_si128(v));
            Store128(p + 4 * (K * (i + 4) + at), _mm256_extracti128_si256(v, 1));
        }
    }

    template <size_t... G>
    static void In(const uint8_t* p, uint32_t* const* d, size_t f, std::index_sequence<G...>)
    {
        (In<G>(p, d, f), ...);
    }
    template <size_t... G>
    static void Out(uint8_t* p, const uint32_t* const* d, size_t f, std::index_sequence<G...>)
    {
        (Out<G>(p, d, f), ...);
    }

    static constexpr auto kGroups = std::make_index_sequence<(K + 3) / 4>{};
    static void In(const uint8_t* p, uint32_t* const* d, size_t f) { In(p, d, f, kGroups); }
    static void Out(uint8_t* p, const uint32_t* const* d, size_t f) { Out(p, d, f, kGroups); }
};

struct Avx2 {
    static __m128i Swap(__m128i x)
    {
        return _mm_shuffle_epi8(x, _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
    }

    template <size_t K>
    static void InSegment(const uint8_t* p, size_t n, uint32_t* const* d, size_t f)
    {
        size_t i = 0;
        if constexpr (K >= 4) {
            for (; i + 8 <= n; i += 8) {
                Eight<K>::In(p + 4 * K * i, d, f + i);
            }
        }
        Quads::InSegment<K>(p + 4 * K * i, n - i, d, f + i);
    }

    template <size_t K>
    static void OutSegment(uint8_t* p, size_t n, const uint32_t* const* d, size_t f)
    {
        size_t i = 0;
        if constexpr (K >= 4) {
            for (; i + 8 <= n; i += 8) {
                Eight<K>::Out(p + 4 * K * i, d, f + i);
            }
        }
        Quads::OutSegment<K>(p + 4 * K * i, n - i, d, f + i);
    }
};

constexpr InterleaverSet kAvx2 = walk::Set<Avx2>("avx2");

} // namespace

const InterleaverSet* Avx2Interleavers() { return &kAvx2; }

} // namespace core

#else

const core::InterleaverSet* core::Avx2Interleavers() { return nullptr; }

#endif
