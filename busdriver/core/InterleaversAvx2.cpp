// The interleavers in AVX2, for processors that have it (the selection asks
// the processor once). Nothing outside a segment or the arrays' words of its
// frames is touched: widths 1-3 go in chunks of eight frames, the last chunk
// of a segment masked to the frames it has; the wider ones in blocks of
// eight or four frames, the last block ending at the segment's end.
// This file alone is built for AVX2; nothing here runs before that question.
#include "busdriver/core/ProcessorInterleavers.h"

#if defined(__AVX2__)

#include "busdriver/core/InterleaverWalk.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace core {

namespace {

constexpr size_t kChunk = 8;

__m256i Swap(__m256i x)
{
    return _mm256_shuffle_epi8(x, _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0,
                                                   7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
}

// Lanes below `count` set.
__m256i LanesBelow(ptrdiff_t count)
{
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(int(count < 0 ? 0 : count > 8 ? 8 : count)),
                              _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
}

__m256i MaskedLoad(const void* at, __m256i mask) { return _mm256_maskload_epi32(static_cast<const int*>(at), mask); }
void MaskedStore(void* at, __m256i mask, __m256i v) { _mm256_maskstore_epi32(static_cast<int*>(at), mask, v); }

// Words past a chunk's frames that a later chunk writes anyway may take
// anything meanwhile; only the list's last words are masked.
void ArrayStore(uint32_t* at, bool masked, __m256i mask, __m256i v)
{
    if (masked) {
        MaskedStore(at, mask, v);
    } else {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), v);
    }
}
__m256i ArrayLoad(const uint32_t* at, bool masked, __m256i mask)
{
    return masked ? MaskedLoad(at, mask) : _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

__m128i Load128(const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
void Store128(uint8_t* at, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v); }

template <int Lanes>
__m256i Blend(__m256i a, __m256i b)
{
    return _mm256_blend_epi32(a, b, Lanes);
}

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

// Widths 1-3: the chunk's K * 8 quadlets are K registers in bus order, and
// channel j of frame l is quadlet K * l + j. A register of one order is made
// from the K registers of the other by a permutation of each and a blend.
template <size_t K>
struct Narrow {
    // Lane l of the result takes lane Index(...)[l] of source register u,
    // where Blend(...) has bit l set.
    static constexpr int ToChannelLane(size_t j, size_t l) { return int((K * l + j) % 8); }
    static constexpr bool ToChannelFrom(size_t j, size_t u, size_t l) { return (K * l + j) / 8 == u; }
    static constexpr int ToBusLane(size_t u, size_t l) { return int((8 * u + l) / K); }
    static constexpr bool ToBusFrom(size_t u, size_t j, size_t l) { return (8 * u + l) % K == j; }

    template <size_t U, size_t... L>
    static constexpr int ChannelBlend(size_t j, std::index_sequence<L...>)
    {
        return ((ToChannelFrom(j, U, L) ? 1 << L : 0) | ...);
    }
    template <size_t J, size_t... L>
    static constexpr int BusBlend(size_t u, std::index_sequence<L...>)
    {
        return ((ToBusFrom(u, J, L) ? 1 << L : 0) | ...);
    }

    template <size_t J, size_t... U>
    static __m256i Channel(const __m256i* bus, std::index_sequence<U...>)
    {
        __m256i out = _mm256_setzero_si256();
        ((out = Blend<ChannelBlend<U>(J, std::make_index_sequence<8>{})>(
              out, _mm256_permutevar8x32_epi32(
                       bus[U], _mm256_setr_epi32(ToChannelLane(J, 0), ToChannelLane(J, 1), ToChannelLane(J, 2),
                                                 ToChannelLane(J, 3), ToChannelLane(J, 4), ToChannelLane(J, 5),
                                                 ToChannelLane(J, 6), ToChannelLane(J, 7))))),
         ...);
        return out;
    }
    template <size_t U, size_t... J>
    static __m256i Bus(const __m256i* channel, std::index_sequence<J...>)
    {
        __m256i out = _mm256_setzero_si256();
        ((out = Blend<BusBlend<J>(U, std::make_index_sequence<8>{})>(
              out, _mm256_permutevar8x32_epi32(channel[J], _mm256_setr_epi32(ToBusLane(U, 0), ToBusLane(U, 1),
                                                                             ToBusLane(U, 2), ToBusLane(U, 3),
                                                                             ToBusLane(U, 4), ToBusLane(U, 5),
                                                                             ToBusLane(U, 6), ToBusLane(U, 7))))),
         ...);
        return out;
    }

    template <size_t... J>
    static void In(const uint8_t* p, size_t frames, bool last, uint32_t* const* d, size_t f,
                   std::index_sequence<J...> js)
    {
        __m256i bus[K];
        for (size_t u = 0; u < K; ++u) {
            bus[u] = Swap(MaskedLoad(p + 32 * u, LanesBelow(ptrdiff_t(K * frames) - ptrdiff_t(8 * u))));
        }
        const __m256i live = LanesBelow(ptrdiff_t(frames));
        (ArrayStore(d[J] + f, last, live, Channel<J>(bus, std::make_index_sequence<K>{})), ...);
        (void)js;
    }
    template <size_t... U>
    static void Out(uint8_t* p, size_t frames, bool last, const uint32_t* const* d, size_t f,
                    std::index_sequence<U...> us)
    {
        __m256i channel[K];
        const __m256i live = LanesBelow(ptrdiff_t(frames));
        for (size_t j = 0; j < K; ++j) {
            channel[j] = Swap(ArrayLoad(d[j] + f, last, live));
        }
        (MaskedStore(p + 32 * U, LanesBelow(ptrdiff_t(K * frames) - ptrdiff_t(8 * U)),
                     Bus<U>(channel, std::make_index_sequence<K>{})),
         ...);
        (void)us;
    }
};

// Widths 4 and up: four quadlets of a block of frames at a time, the last
// run ending at the frame's end (so its first quadlets repeat the run
// before). Eight frames put frames i and i + 4 in the two halves of a
// register; four frames take the 128-bit half of the same steps. A
// segment's last block ends at the segment's end and so repeats frames the
// block before moved: the same bytes again, and nothing outside the segment
// or its array words is touched, so nothing needs a mask.
template <size_t K>
struct Wide {
    static constexpr size_t At(size_t g) { return 4 * g + 4 <= K ? 4 * g : K - 4; }
    static constexpr size_t kGroups = (K + 3) / 4;

    template <size_t G>
    static void In8(const uint8_t* p, uint32_t* const* d, size_t f)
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
    static void In4(const uint8_t* p, uint32_t* const* d, size_t f)
    {
        constexpr size_t at = At(G);
        __m256i r[4];
        for (size_t i = 0; i < 4; ++i) {
            r[i] = _mm256_castsi128_si256(Load128(p + 4 * (K * i + at)));
        }
        Transpose(r[0], r[1], r[2], r[3]);
        for (size_t m = 0; m < 4; ++m) {
            Store128(reinterpret_cast<uint8_t*>(d[at + m] + f), _mm256_castsi256_si128(Swap(r[m])));
        }
    }
    template <size_t G>
    static void Out8(uint8_t* p, const uint32_t* const* d, size_t f)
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
    template <size_t G>
    static void Out4(uint8_t* p, const uint32_t* const* d, size_t f)
    {
        constexpr size_t at = At(G);
        __m256i r[4];
        for (size_t m = 0; m < 4; ++m) {
            r[m] = _mm256_castsi128_si256(Load128(reinterpret_cast<const uint8_t*>(d[at + m] + f)));
        }
        Transpose(r[0], r[1], r[2], r[3]);
        for (size_t i = 0; i < 4; ++i) {
            Store128(p + 4 * (K * i + at), _mm256_castsi256_si128(Swap(r[i])));
        }
    }

    template <size_t... G>
    static void In8(const uint8_t* p, uint32_t* const* d, size_t f, std::index_sequence<G...>)
    {
        (In8<G>(p, d, f), ...);
    }
    template <size_t... G>
    static void In4(const uint8_t* p, uint32_t* const* d, size_t f, std::index_sequence<G...>)
    {
        (In4<G>(p, d, f), ...);
    }
    template <size_t... G>
    static void Out8(uint8_t* p, const uint32_t* const* d, size_t f, std::index_sequence<G...>)
    {
        (Out8<G>(p, d, f), ...);
    }
    template <size_t... G>
    static void Out4(uint8_t* p, const uint32_t* const* d, size_t f, std::index_sequence<G...>)
    {
        (Out4<G>(p, d, f), ...);
    }

    // Blocks of eight, then the rest as one block of four or eight ending at
    // the segment's end; under four frames, a quadlet at a time.
    template <class Eight, class Four, class One>
    static void Segment(size_t n, Eight eight, Four four, One one)
    {
        if (n < 4) {
            for (size_t i = 0; i < n; ++i) {
                one(i);
            }
            return;
        }
        if (n < 8) {
            four(0);
            if (n > 4) {
                four(n - 4);
            }
            return;
        }
        size_t i = 0;
        for (; i + 8 <= n; i += 8) {
            eight(i);
        }
        if (i != n) {
            n - i <= 4 ? four(n - 4) : eight(n - 8);
        }
    }

    static void In(const uint8_t* p, size_t n, uint32_t* const* d, size_t f)
    {
        constexpr auto groups = std::make_index_sequence<kGroups>{};
        Segment(
            n, [&](size_t i) { In8(p + 4 * K * i, d, f + i, groups); },
            [&](size_t i) { In4(p + 4 * K * i, d, f + i, groups); },
            [&](size_t i) {
                for (size_t j = 0; j < K; ++j) {
                    uint32_t w;
                    std::memcpy(&w, p + 4 * (K * i + j), 4);
                    d[j][f + i] = __builtin_bswap32(w);
                }
            });
    }
    static void Out(uint8_t* p, size_t n, const uint32_t* const* d, size_t f)
    {
        constexpr auto groups = std::make_index_sequence<kGroups>{};
        Segment(
            n, [&](size_t i) { Out8(p + 4 * K * i, d, f + i, groups); },
            [&](size_t i) { Out4(p + 4 * K * i, d, f + i, groups); },
            [&](size_t i) {
                for (size_t j = 0; j < K; ++j) {
                    const uint32_t w = __builtin_bswap32(d[j][f + i]);
                    std::memcpy(p + 4 * (K * i + j), &w, 4);
                }
            });
    }
};

// Segments lie a slot apart, each in lines of its own: the lines of the
// segment a few ahead are asked for while this one moves.
constexpr uint32_t kAhead = 6;

template <size_t K>
void Ask(const FrameList& list, uint32_t s)
{
    if (s < list.mSegmentCount) {
        const uint8_t* p = list.mSegmentData[s];
        _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0);
        _mm_prefetch(reinterpret_cast<const char*>(p + 4 * K * list.mSegmentFrames[s] - 1), _MM_HINT_T0);
    }
}

size_t TotalFrames(const FrameList& list)
{
    size_t total = 0;
    for (uint32_t s = 0; s < list.mSegmentCount; ++s) {
        total += list.mSegmentFrames[s];
    }
    return total;
}

struct Avx2 {
    template <size_t K>
    static void Input(const FrameList& list, uint32_t* const* table)
    {
        uint32_t* d[K];
        for (size_t j = 0; j < K; ++j) {
            d[j] = table[j];
        }
        if constexpr (K < 4) {
            const size_t total = TotalFrames(list);
            walk::ForEachSegment(list, [&](uint32_t s, const uint8_t* p, size_t n, size_t f) {
                Ask<K>(list, s + kAhead);
                for (size_t i = 0; i < n; i += kChunk) {
                    Narrow<K>::In(p + 4 * K * i, n - i < kChunk ? n - i : kChunk, f + i + kChunk > total, d, f + i,
                                  std::make_index_sequence<K>{});
                }
            });
        } else {
            walk::ForEachSegment(list, [&](uint32_t s, const uint8_t* p, size_t n, size_t f) {
                Ask<K>(list, s + kAhead);
                Wide<K>::In(p, n, d, f);
            });
        }
    }

    template <size_t K>
    static void Output(const FrameList& list, uint32_t* const* table)
    {
        const uint32_t* d[K];
        for (size_t j = 0; j < K; ++j) {
            d[j] = table[j];
        }
        if constexpr (K < 4) {
            const size_t total = TotalFrames(list);
            walk::ForEachSegment(list, [&](uint32_t s, uint8_t* p, size_t n, size_t f) {
                Ask<K>(list, s + kAhead);
                for (size_t i = 0; i < n; i += kChunk) {
                    Narrow<K>::Out(p + 4 * K * i, n - i < kChunk ? n - i : kChunk, f + i + kChunk > total, d, f + i,
                                   std::make_index_sequence<K>{});
                }
            });
        } else {
            walk::ForEachSegment(list, [&](uint32_t s, uint8_t* p, size_t n, size_t f) {
                Ask<K>(list, s + kAhead);
                Wide<K>::Out(p, n, d, f);
            });
        }
    }
};

constexpr InterleaverSet kAvx2 = walk::Set<Avx2>("avx2");

} // namespace

const InterleaverSet* Avx2Interleavers() { return &kAvx2; }

} // namespace core

#else

const core::InterleaverSet* core::Avx2Interleavers() { return nullptr; }

#endif
