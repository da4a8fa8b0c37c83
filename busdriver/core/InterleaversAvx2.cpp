// The interleavers in AVX2, for processors that have it (the selection asks
// the processor once): each segment in chunks of eight frames, the last
// chunk of a segment masked to the frames it has, so that no frame is moved
// twice and nothing outside the segment or the arrays' words is touched.
// This file alone is built for AVX2; nothing here runs before that question.
#include "busdriver/core/ProcessorInterleavers.h"

#if defined(__AVX2__)

#include "busdriver/core/InterleaverWalk.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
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

// Widths 4 and up: four quadlets of eight frames at a time, frames i and
// i + 4 in the two halves of a register; the last run ends at the frame's
// end. Frames past the chunk's are read as its last frame (input) or written
// to a spare frame (output), and the arrays' words past it are masked.
template <size_t K>
struct Wide {
    static void In(const uint8_t* p, size_t frames, bool last, uint32_t* const* d, size_t f)
    {
        const uint8_t* row[kChunk];
        for (size_t i = 0; i < kChunk; ++i) {
            row[i] = p + 4 * K * (i < frames ? i : frames - 1);
        }
        const __m256i live = LanesBelow(ptrdiff_t(frames));
        for (size_t j = 0; j < K; j += 4) {
            const size_t at = 4 * (j + 4 <= K ? j : K - 4);
            __m256i r[4];
            for (size_t i = 0; i < 4; ++i) {
                r[i] = _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(row[i] + at)), Load128(row[i + 4] + at), 1);
            }
            Transpose(r[0], r[1], r[2], r[3]);
            for (size_t m = 0; m < 4; ++m) {
                ArrayStore(d[at / 4 + m] + f, last, live, Swap(r[m]));
            }
        }
    }
    static void Out(uint8_t* p, size_t frames, bool last, const uint32_t* const* d, size_t f)
    {
        alignas(32) uint8_t spare[4 * K];
        uint8_t* row[kChunk];
        for (size_t i = 0; i < kChunk; ++i) {
            row[i] = i < frames ? p + 4 * K * i : spare;
        }
        const __m256i live = LanesBelow(ptrdiff_t(frames));
        for (size_t j = 0; j < K; j += 4) {
            const size_t at = j + 4 <= K ? j : K - 4;
            __m256i r[4];
            for (size_t m = 0; m < 4; ++m) {
                r[m] = ArrayLoad(d[at + m] + f, last, live);
            }
            Transpose(r[0], r[1], r[2], r[3]);
            for (size_t i = 0; i < 4; ++i) {
                const __m256i v = Swap(r[i]);
                Store128(row[i] + 4 * at, _mm256_castsi256_si128(v));
                Store128(row[i + 4] + 4 * at, _mm256_extracti128_si256(v, 1));
            }
        }
    }
};

template <size_t K>
void InChunk(const uint8_t* p, size_t frames, bool last, uint32_t* const* d, size_t f)
{
    if constexpr (K < 4) {
        Narrow<K>::In(p, frames, last, d, f, std::make_index_sequence<K>{});
    } else {
        Wide<K>::In(p, frames, last, d, f);
    }
}

template <size_t K>
void OutChunk(uint8_t* p, size_t frames, bool last, const uint32_t* const* d, size_t f)
{
    if constexpr (K < 4) {
        Narrow<K>::Out(p, frames, last, d, f, std::make_index_sequence<K>{});
    } else {
        Wide<K>::Out(p, frames, last, d, f);
    }
}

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
        const size_t total = TotalFrames(list);
        uint32_t* d[K];
        for (size_t j = 0; j < K; ++j) {
            d[j] = table[j];
        }
        walk::ForEachSegment(list, [&](uint32_t s, const uint8_t* p, size_t n, size_t f) {
            Ask<K>(list, s + kAhead);
            for (size_t i = 0; i < n; i += kChunk) {
                InChunk<K>(p + 4 * K * i, n - i < kChunk ? n - i : kChunk, f + i + kChunk > total, d, f + i);
            }
        });
    }

    template <size_t K>
    static void Output(const FrameList& list, uint32_t* const* table)
    {
        const size_t total = TotalFrames(list);
        const uint32_t* d[K];
        for (size_t j = 0; j < K; ++j) {
            d[j] = table[j];
        }
        walk::ForEachSegment(list, [&](uint32_t s, uint8_t* p, size_t n, size_t f) {
            Ask<K>(list, s + kAhead);
            for (size_t i = 0; i < n; i += kChunk) {
                OutChunk<K>(p + 4 * K * i, n - i < kChunk ? n - i : kChunk, f + i + kChunk > total, d, f + i);
            }
        });
    }
};

constexpr InterleaverSet kAvx2 = walk::Set<Avx2>("avx2");

} // namespace

const InterleaverSet* Avx2Interleavers() { return &kAvx2; }

} // namespace core

#else

const core::InterleaverSet* core::Avx2Interleavers() { return nullptr; }

#endif
