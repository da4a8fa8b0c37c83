// The interleavers in SSE2, which every x86-64 processor has: four frames at
// a time inside each segment, the last four of a segment ending at its end
// and so repeating frames the four before moved (the same bytes again); a
// segment shorter than four frames goes a quadlet at a time. The byte swap
// is in shifts.
#include "busdriver/core/ProcessorInterleavers.h"

#if defined(__SSE2__)

#include "busdriver/core/InterleaverWalk.h"

#include <emmintrin.h>

#include <cstring>

namespace core {

namespace {

__m128i Swap(__m128i x)
{
    x = _mm_or_si128(_mm_slli_epi16(x, 8), _mm_srli_epi16(x, 8));
    return _mm_or_si128(_mm_slli_epi32(x, 16), _mm_srli_epi32(x, 16));
}

uint32_t Swap(uint32_t word) { return __builtin_bswap32(word); }

// Four frames of k quadlets into four words of k arrays and back.
struct Blocks {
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
            Store(d[0] + f, Swap(_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0)))));
            Store(d[1] + f, Swap(_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)))));
        } else if constexpr (K == 3) {
            // The last frame is read from 4 bytes before it, so as not to read past the block.
            __m128i r0 = Load(p), r1 = Load(p + 12), r2 = Load(p + 24), r3 = _mm_srli_si128(Load(p + 32), 4);
            Transpose(r0, r1, r2, r3);
            Store(d[0] + f, Swap(r0));
            Store(d[1] + f, Swap(r1));
            Store(d[2] + f, Swap(r2));
        } else {
            // Four quadlets of every frame at a time; the last run ends at the frame's end.
            for (size_t j = 0; j < K; j += 4) {
                const size_t at = j + 4 <= K ? j : K - 4;
                __m128i r0 = Load(p + 4 * at), r1 = Load(p + 4 * (K + at)), r2 = Load(p + 4 * (2 * K + at)),
                        r3 = Load(p + 4 * (3 * K + at));
                Transpose(r0, r1, r2, r3);
                Store(d[at] + f, Swap(r0));
                Store(d[at + 1] + f, Swap(r1));
                Store(d[at + 2] + f, Swap(r2));
                Store(d[at + 3] + f, Swap(r3));
            }
        }
    }

    template <size_t K>
    static void Out(uint8_t* p, const uint32_t* const* d, size_t f)
    {
        if constexpr (K == 1) {
            Store(p, Swap(Load(d[0] + f)));
        } else if constexpr (K == 2) {
            const __m128i c0 = Load(d[0] + f), c1 = Load(d[1] + f);
            Store(p, Swap(_mm_unpacklo_epi32(c0, c1)));
            Store(p + 16, Swap(_mm_unpackhi_epi32(c0, c1)));
        } else if constexpr (K == 3) {
            __m128i r0 = Load(d[0] + f), r1 = Load(d[1] + f), r2 = Load(d[2] + f), r3 = _mm_setzero_si128();
            Transpose(r0, r1, r2, r3);
            // Each row's fourth quadlet lands on the next frame's first, which the next row then writes.
            Store(p, Swap(r0));
            Store(p + 12, Swap(r1));
            Store(p + 24, Swap(r2));
            r3 = Swap(r3);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p + 36), r3);
            const uint32_t last = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(r3, 8)));
            std::memcpy(p + 44, &last, 4);
        } else {
            for (size_t j = 0; j < K; j += 4) {
                const size_t at = j + 4 <= K ? j : K - 4;
                __m128i r0 = Load(d[at] + f), r1 = Load(d[at + 1] + f), r2 = Load(d[at + 2] + f),
                        r3 = Load(d[at + 3] + f);
                Transpose(r0, r1, r2, r3);
                Store(p + 4 * at, Swap(r0));
                Store(p + 4 * (K + at), Swap(r1));
                Store(p + 4 * (2 * K + at), Swap(r2));
                Store(p + 4 * (3 * K + at), Swap(r3));
            }
        }
    }
};


struct Sse2 {
    template <size_t K>
    static void Input(const FrameList& list, uint32_t* const* table)
    {
        uint32_t* d[K];
        for (size_t j = 0; j < K; ++j) {
            d[j] = table[j];
        }
        walk::ForEachSegment(list, [&](uint32_t, const uint8_t* p, size_t n, size_t f) {
            if (n < Blocks::kFrames) {
                for (size_t i = 0; i < n; ++i) {
                    for (size_t j = 0; j < K; ++j) {
                        uint32_t w;
                        std::memcpy(&w, p + 4 * (K * i + j), 4);
                        d[j][f + i] = Swap(w);
                    }
                }
                return;
            }
            for (size_t i = 0; i < n; i += Blocks::kFrames) {
                const size_t at = i + Blocks::kFrames <= n ? i : n - Blocks::kFrames;
                Blocks::In<K>(p + 4 * K * at, d, f + at);
            }
        });
    }

    template <size_t K>
    static void Output(const FrameList& list, uint32_t* const* table)
    {
        const uint32_t* d[K];
        for (size_t j = 0; j < K; ++j) {
            d[j] = table[j];
        }
        walk::ForEachSegment(list, [&](uint32_t, uint8_t* p, size_t n, size_t f) {
            if (n < Blocks::kFrames) {
                for (size_t i = 0; i < n; ++i) {
                    for (size_t j = 0; j < K; ++j) {
                        const uint32_t w = Swap(d[j][f + i]);
                        std::memcpy(p + 4 * (K * i + j), &w, 4);
                    }
                }
                return;
            }
            for (size_t i = 0; i < n; i += Blocks::kFrames) {
                const size_t at = i + Blocks::kFrames <= n ? i : n - Blocks::kFrames;
                Blocks::Out<K>(p + 4 * K * at, d, f + at);
            }
        });
    }
};

constexpr InterleaverSet kSse2 = walk::Set<Sse2>("sse2");

} // namespace

const InterleaverSet* Sse2Interleavers() { return &kSse2; }

} // namespace core

#else

const core::InterleaverSet* core::Sse2Interleavers() { return nullptr; }

#endif
