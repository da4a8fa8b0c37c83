#pragma once
// Four frames at a time in 128-bit registers, for the processors' own
// interleavers: each segment in blocks of four frames. From width 3 on, the
// frames past the last whole block go as a pair and a single frame. From
// width 4 on a frame goes four quadlets at a time, the last four ending at the
// frame's end; input stores those only to the arrays not stored yet. At widths
// 1-2, where a frame is too small for that to pay, the last block instead ends
// at the segment's end and so repeats frames the one before moved (the same
// bytes again), and a segment shorter than four frames goes a quadlet at a
// time.
//
// Every member is a template over the unit's file-local type, which gives
// Swap(__m128i) (each quadlet's bytes reversed) in the unit's own
// instructions, so that code built for one unit never stands in for
// another's.

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

namespace core::quads {

inline constexpr size_t kFrames = 4;
// The narrowest frame whose rest of a segment goes as a pair and a single frame.
inline constexpr size_t kFirstWidthWithRest = 3;

template <size_t N>
using Constant = std::integral_constant<size_t, N>;

// four(at, stored) for every four quadlets of a frame of K (K >= 4), by its
// first quadlet: the whole fours, then the last four ending at the frame's
// end, of whose quadlets the first `stored` went with the fours before. Both
// are constants, so that every call is built for its place.
template <size_t K, class Four, size_t... G>
void ForEachFour(Four four, std::index_sequence<G...>)
{
    (four(Constant<4 * G>{}, Constant<0>{}), ...);
    if constexpr (K % 4 != 0) {
        four(Constant<K - 4>{}, Constant<4 - K % 4>{});
    }
}

template <size_t K, class Four>
void ForEachFour(Four four)
{
    ForEachFour<K>(four, std::make_index_sequence<K / 4>{});
}

template <class Unit>
struct Blocks {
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
    static __m128i Swap(__m128i v) { return Unit::Swap(v); }
    static __m128i LoadLow(const void* at) { return _mm_loadl_epi64(static_cast<const __m128i*>(at)); }
    static void StoreLow(void* at, __m128i v) { _mm_storel_epi64(static_cast<__m128i*>(at), v); }
    static void StoreHigh(void* at, __m128i v) { _mm_storeh_pd(static_cast<double*>(at), _mm_castsi128_pd(v)); }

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
            // Four quadlets of every frame at a time; the last four store only
            // the arrays the ones before did not.
            ForEachFour<K>([&](auto at, auto stored) { InFour<K, stored>(p, d, f, at); });
        }
    }

    // Quadlets at..at+3 of four frames into arrays at + Stored on.
    template <size_t K, size_t Stored>
    static void InFour(const uint8_t* p, uint32_t* const* d, size_t f, size_t at)
    {
        __m128i r[4] = {Load(p + 4 * at), Load(p + 4 * (K + at)), Load(p + 4 * (2 * K + at)), Load(p + 4 * (3 * K + at))};
        Transpose(r[0], r[1], r[2], r[3]);
        for (size_t m = Stored; m < 4; ++m) {
            Store(d[at + m] + f, Swap(r[m]));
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
            // The last four write again what the ones before wrote: the same bytes.
            ForEachFour<K>([&](auto at, auto) { OutFour<K>(p, d, f, at); });
        }
    }

    // Quadlets at..at+3 of four frames (K >= 4).
    template <size_t K>
    static void OutFour(uint8_t* p, const uint32_t* const* d, size_t f, size_t at)
    {
        __m128i r0 = Load(d[at] + f), r1 = Load(d[at + 1] + f), r2 = Load(d[at + 2] + f), r3 = Load(d[at + 3] + f);
        Transpose(r0, r1, r2, r3);
        Store(p + 4 * at, Swap(r0));
        Store(p + 4 * (K + at), Swap(r1));
        Store(p + 4 * (2 * K + at), Swap(r2));
        Store(p + 4 * (3 * K + at), Swap(r3));
    }

    // Two frames.
    template <size_t K>
    static void InPair(const uint8_t* p, uint32_t* const* d, size_t f)
    {
        if constexpr (K == 3) {
            // The second frame is read from 4 bytes before it, so as not to read past the pair.
            const __m128i r0 = Load(p), r1 = _mm_srli_si128(Load(p + 8), 4);
            const __m128i lo = Swap(_mm_unpacklo_epi32(r0, r1));
            StoreLow(d[0] + f, lo);
            StoreHigh(d[1] + f, lo);
            StoreLow(d[2] + f, Swap(_mm_unpackhi_epi32(r0, r1)));
        } else {
            ForEachFour<K>([&](auto at, auto stored) { InPairFour<K, stored>(p, d, f, at); });
        }
    }

    // Quadlets at..at+3 of two frames into arrays at + Stored on: the low
    // register holds arrays at and at + 1 (the pair's quadlets of each), the
    // high one the next two.
    template <size_t K, size_t Stored>
    static void InPairFour(const uint8_t* p, uint32_t* const* d, size_t f, size_t at)
    {
        const __m128i r0 = Load(p + 4 * at), r1 = Load(p + 4 * (K + at));
        const __m128i both[2] = {Swap(_mm_unpacklo_epi32(r0, r1)), Swap(_mm_unpackhi_epi32(r0, r1))};
        for (size_t m = Stored; m < 4; ++m) {
            if (m % 2 == 0) {
                StoreLow(d[at + m] + f, both[m / 2]);
            } else {
                StoreHigh(d[at + m] + f, both[m / 2]);
            }
        }
    }

    template <size_t K>
    static void OutPair(uint8_t* p, const uint32_t* const* d, size_t f)
    {
        if constexpr (K == 3) {
            const __m128i ab = _mm_unpacklo_epi32(LoadLow(d[0] + f), LoadLow(d[1] + f));
            const __m128i c = _mm_unpacklo_epi32(LoadLow(d[2] + f), _mm_setzero_si128());
            const __m128i first = Swap(_mm_unpacklo_epi64(ab, c)), second = Swap(_mm_unpackhi_epi64(ab, c));
            Store(p, first);
            // The second frame is written from the first's last quadlet on, so as not to write past the pair.
            Store(p + 8, _mm_or_si128(_mm_srli_si128(first, 8), _mm_slli_si128(second, 4)));
        } else {
            ForEachFour<K>([&](auto at, auto) { OutPairFour<K>(p, d, f, at); });
        }
    }

    // Quadlets at..at+3 of two frames (K >= 4).
    template <size_t K>
    static void OutPairFour(uint8_t* p, const uint32_t* const* d, size_t f, size_t at)
    {
        const __m128i ab = _mm_unpacklo_epi32(LoadLow(d[at] + f), LoadLow(d[at + 1] + f));
        const __m128i cd = _mm_unpacklo_epi32(LoadLow(d[at + 2] + f), LoadLow(d[at + 3] + f));
        Store(p + 4 * at, Swap(_mm_unpacklo_epi64(ab, cd)));
        Store(p + 4 * (K + at), Swap(_mm_unpackhi_epi64(ab, cd)));
    }

    // One frame, a quadlet at a time.
    template <size_t K>
    static void InOne(const uint8_t* p, uint32_t* const* d, size_t f)
    {
        for (size_t j = 0; j < K; ++j) {
            uint32_t w;
            std::memcpy(&w, p + 4 * j, 4);
            d[j][f] = __builtin_bswap32(w);
        }
    }

    template <size_t K>
    static void OutOne(uint8_t* p, const uint32_t* const* d, size_t f)
    {
        for (size_t j = 0; j < K; ++j) {
            const uint32_t w = __builtin_bswap32(d[j][f]);
            std::memcpy(p + 4 * j, &w, 4);
        }
    }

    // A segment of four frames or more at widths 1-2, by the first frame of
    // each block: the last ends at the segment's end. The common segment,
    // four to eight frames, is two blocks without a loop.
    template <class Visit>
    static void ForEachOverlappingQuad(size_t n, Visit visit)
    {
        if (n <= 2 * kFrames) {
            visit(0);
            visit(n - kFrames);
            return;
        }
        for (size_t i = 0; i < n; i += kFrames) {
            visit(i + kFrames <= n ? i : n - kFrames);
        }
    }

    // A segment at widths 3 and up: whole blocks, then what is left of the
    // segment as a pair and a single frame, by the first frame of each.
    template <class Block, class Pair, class One>
    static void ForEachTile(size_t n, Block block, Pair pair, One one)
    {
        size_t i = 0;
        for (; i + kFrames <= n; i += kFrames) {
            block(i);
        }
        if (i + 2 <= n) {
            pair(i);
            i += 2;
        }
        if (i < n) {
            one(i);
        }
    }

    // One segment of n frames at p, array words from f on.
    template <size_t K>
    static void InSegment(const uint8_t* p, size_t n, uint32_t* const* d, size_t f)
    {
        const auto at = [&](size_t i) { return p + 4 * K * i; };
        if constexpr (K >= kFirstWidthWithRest) {
            ForEachTile(
                n, [&](size_t i) { In<K>(at(i), d, f + i); }, [&](size_t i) { InPair<K>(at(i), d, f + i); },
                [&](size_t i) { InOne<K>(at(i), d, f + i); });
        } else if (n < kFrames) {
            for (size_t i = 0; i < n; ++i) {
                InOne<K>(at(i), d, f + i);
            }
        } else {
            ForEachOverlappingQuad(n, [&](size_t i) { In<K>(at(i), d, f + i); });
        }
    }

    template <size_t K>
    static void OutSegment(uint8_t* p, size_t n, const uint32_t* const* d, size_t f)
    {
        const auto at = [&](size_t i) { return p + 4 * K * i; };
        if constexpr (K >= kFirstWidthWithRest) {
            ForEachTile(
                n, [&](size_t i) { Out<K>(at(i), d, f + i); }, [&](size_t i) { OutPair<K>(at(i), d, f + i); },
                [&](size_t i) { OutOne<K>(at(i), d, f + i); });
        } else if (n < kFrames) {
            for (size_t i = 0; i < n; ++i) {
                OutOne<K>(at(i), d, f + i);
            }
        } else {
            ForEachOverlappingQuad(n, [&](size_t i) { Out<K>(at(i), d, f + i); });
        }
    }
};

} // namespace core::quads
