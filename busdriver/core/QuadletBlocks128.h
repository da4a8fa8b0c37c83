#pragma once
// Four frames of k quadlets turned into four words of k arrays and back, in
// 128-bit registers (SSE2). Swap is the unit's byte swap of four quadlets;
// every instantiation takes a file-local Swap, so the code stays its unit's.

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace core::x86 {

template <class Swap>
struct QuadletBlocks128 {
    static constexpr size_t kFrames = 4;

    // Rows (a quadlet run of one frame each) into columns, and back.
    static void Transpose(__m128i& a, __m128i& b, __m128i& c, __m128i& d)
    {
        const __m128i ab0 = _mm_unpacklo_epi32(a, b);
        const __m128i cd0 = _mm_unpacklo_epi32(c, d);
        const __m128i ab1 = _mm_unpackhi_epi32(a, b);
        const __m128i cd1 = _mm_unpackhi_epi32(c, d);
        a = _mm_unpacklo_epi64(ab0, cd0);
        b = _mm_unpackhi_epi64(ab0, cd0);
        c = _mm_unpacklo_epi64(ab1, cd1);
        d = _mm_unpackhi_epi64(ab1, cd1);
    }

    static __m128i Load(const void* at) { return _mm_loadu_si128(static_cast<const __m128i*>(at)); }
    static void Store(void* at, __m128i v) { _mm_storeu_si128(static_cast<__m128i*>(at), v); }

    template <size_t K>
    static void In(const uint8_t* p, uint32_t* const* d, size_t f)
    {
        if constexpr (K == 2) {
            const __m128 a = _mm_castsi128_ps(Load(p));
            const __m128 b = _mm_castsi128_ps(Load(p + 16));
            Store(d[0] + f, Swap::Of(_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)))));
            Store(d[1] + f, Swap::Of(_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)))));
        } else if constexpr (K == 3) {
            // The last frame is read from 4 bytes before it, so as not to read past the block.
            __m128i r0 = Load(p), r1 = Load(p + 12), r2 = Load(p + 24), r3 = _mm_srli_si128(Load(p + 32), 4);
            Transpose(r0, r1, r2, r3);
            Store(d[0] + f, Swap::Of(r0));
            Store(d[1] + f, Swap::Of(r1));
            Store(d[2] + f, Swap::Of(r2));
        } else {
            // Four quadlets of every frame at a time; the last run ends at the frame's end.
            for (size_t j = 0; j < K; j += 4) {
                const size_t at = j + 4 <= K ? j : K - 4;
                __m128i r0 = Load(p + 4 * at), r1 = Load(p + 4 * (K + at)), r2 = Load(p + 4 * (2 * K + at)),
                        r3 = Load(p + 4 * (3 * K + at));
                Transpose(r0, r1, r2, r3);
                Store(d[at] + f, Swap::Of(r0));
                Store(d[at + 1] + f, Swap::Of(r1));
                Store(d[at + 2] + f, Swap::Of(r2));
                Store(d[at + 3] + f, Swap::Of(r3));
            }
        }
    }

    template <size_t K>
    static void Out(uint8_t* p, const uint32_t* const* d, size_t f)
    {
        if constexpr (K == 1) {
            Store(p, Swap::Of(Load(d[0] + f)));
        } else if constexpr (K == 2) {
            const __m128i c0 = Load(d[0] + f), c1 = Load(d[1] + f);
            Store(p, Swap::Of(_mm_unpacklo_epi32(c0, c1)));
            Store(p + 16, Swap::Of(_mm_unpackhi_epi32(c0, c1)));
        } else if constexpr (K == 3) {
            __m128i r0 = Load(d[0] + f), r1 = Load(d[1] + f), r2 = Load(d[2] + f), r3 = _mm_setzero_si128();
            Transpose(r0, r1, r2, r3);
            // Each row's fourth quadlet lands on the next frame's first, which the next row then writes.
            Store(p, Swap::Of(r0));
            Store(p + 12, Swap::Of(r1));
            Store(p + 24, Swap::Of(r2));
            r3 = Swap::Of(r3);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 36), r3);
            const uint32_t last = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(r3, 8)));
            std::memcpy(p + 44, &last, 4);
        } else {
            for (size_t j = 0; j < K; j += 4) {
                const size_t at = j + 4 <= K ? j : K - 4;
                __m128i r0 = Load(d[at] + f), r1 = Load(d[at + 1] + f), r2 = Load(d[at + 2] + f),
                        r3 = Load(d[at + 3] + f);
                Transpose(r0, r1, r2, r3);
                Store(p + 4 * at, Swap::Of(r0));
                Store(p + 4 * (K + at), Swap::Of(r1));
                Store(p + 4 * (2 * K + at), Swap::Of(r2));
                Store(p + 4 * (3 * K + at), Swap::Of(r3));
            }
        }
    }
};

} // namespace core::x86
