// The interleavers in AVX2, for processors that have it (the selection asks
// the processor once). Below eight quadlets a frame they move four frames at
// a time inside each segment (InterleaverQuads.h); at five quadlets, four
// frames take a few permutes and three stores (output) or five (input). From
// eight on, where the stores are what costs: input moves runs of eight
// consecutive frames of the buffer across the segments' ends
// (InterleaverRuns.h), so that every array takes one 32-byte store a run;
// output moves four frames of a segment at a time, eight quadlets of each in
// a register and one 32-byte store. Nothing outside a segment or its frames'
// array words is touched and nothing needs a mask.
// This file alone is built for AVX2; nothing here runs before that question.
#include "busdriver/core/ProcessorInterleavers.h"

#if defined(__AVX2__)

#include "busdriver/core/InterleaverQuads.h"
#include "busdriver/core/InterleaverRuns.h"
#include "busdriver/core/InterleaverWalk.h"

#include <immintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace core {

namespace {

// The narrowest frame moved in runs (input) and eight-quadlet registers (output).
constexpr size_t kFirstWideWidth = 8;
constexpr size_t kRunFrames = 8;

__m256i Swap(__m256i x)
{
    return _mm256_shuffle_epi8(x, _mm256_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12, 3, 2, 1, 0,
                                                   7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
}

struct Avx2;
using Quads = quads::Blocks<Avx2>;

void Store256(void* at, __m256i v) { _mm256_storeu_si256(static_cast<__m256i*>(at), v); }

// The two 128-bit halves of a register from two places.
__m256i Load128Pair(const void* low, const void* high)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(Quads::Load(low)), Quads::Load(high), 1);
}

__m256i Load64Pair(const void* low, const void* high)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(Quads::LoadLow(low)), Quads::LoadLow(high), 1);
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

// A run of eight frames into the arrays, four quadlets of each frame at a
// time, frames i and i + 4 in the two halves of a register. The last four end
// at the frame's end and store only the arrays the four before did not.
template <size_t K>
struct InRun {
    // Quadlets At..At+3 of the eight frames into arrays At + Stored on.
    template <size_t At, size_t Stored>
    static void Four(uint8_t* const (&frame)[kRunFrames], uint32_t* const* d, size_t f)
    {
        __m256i r[4];
        for (size_t i = 0; i < 4; ++i) {
            r[i] = Load128Pair(frame[i] + 4 * At, frame[i + 4] + 4 * At);
        }
        Transpose(r[0], r[1], r[2], r[3]);
        for (size_t m = Stored; m < 4; ++m) {
            Store256(d[At + m] + f, Swap(r[m]));
        }
    }

    static void Move(uint8_t* const (&frame)[kRunFrames], uint32_t* const* d, size_t f)
    {
        quads::ForEachFour<K>([&](auto at, auto stored) { Four<at, stored>(frame, d, f); });
    }
};

// Output from the arrays into frames of eight quadlets or more: a register
// holds eight quadlets of a frame, from arrays c..c+3 in its low half and
// c+4..c+7 in its high half.
template <size_t K>
struct OutWide {
    static void BlockEight(uint8_t* p, const uint32_t* const* d, size_t f, size_t c)
    {
        __m256i r[4];
        for (size_t m = 0; m < 4; ++m) {
            r[m] = Load128Pair(d[c + m] + f, d[c + 4 + m] + f);
        }
        Transpose(r[0], r[1], r[2], r[3]);
        for (size_t i = 0; i < 4; ++i) {
            Store256(p + 4 * (K * i + c), Swap(r[i]));
        }
    }

    static void PairEight(uint8_t* p, const uint32_t* const* d, size_t f, size_t c)
    {
        const __m256i ab =
            _mm256_unpacklo_epi32(Load64Pair(d[c] + f, d[c + 4] + f), Load64Pair(d[c + 1] + f, d[c + 5] + f));
        const __m256i cd =
            _mm256_unpacklo_epi32(Load64Pair(d[c + 2] + f, d[c + 6] + f), Load64Pair(d[c + 3] + f, d[c + 7] + f));
        Store256(p + 4 * c, Swap(_mm256_unpacklo_epi64(ab, cd)));
        Store256(p + 4 * (K + c), Swap(_mm256_unpackhi_epi64(ab, cd)));
    }

    template <size_t Frames>
    static void Eight(uint8_t* p, const uint32_t* const* d, size_t f, size_t c)
    {
        if constexpr (Frames == 4) {
            BlockEight(p, d, f, c);
        } else {
            PairEight(p, d, f, c);
        }
    }

    // The frames' last two quadlets, a pair of them a frame.
    template <size_t Frames>
    static void LastTwo(uint8_t* p, const uint32_t* const* d, size_t f)
    {
        constexpr size_t c = K - 2;
        if constexpr (Frames == 4) {
            const __m128i a = Quads::Load(d[c] + f), b = Quads::Load(d[c + 1] + f);
            const __m128i lo = Quads::Swap(_mm_unpacklo_epi32(a, b)), hi = Quads::Swap(_mm_unpackhi_epi32(a, b));
            Quads::StoreLow(p + 4 * c, lo);
            Quads::StoreHigh(p + 4 * (K + c), lo);
            Quads::StoreLow(p + 4 * (2 * K + c), hi);
            Quads::StoreHigh(p + 4 * (3 * K + c), hi);
        } else {
            const __m128i lo = Quads::Swap(_mm_unpacklo_epi32(Quads::LoadLow(d[c] + f), Quads::LoadLow(d[c + 1] + f)));
            Quads::StoreLow(p + 4 * c, lo);
            Quads::StoreHigh(p + 4 * (K + c), lo);
        }
    }

    // The frames' last quadlet, one at a time.
    template <size_t Frames>
    static void LastOne(uint8_t* p, const uint32_t* const* d, size_t f)
    {
        for (size_t i = 0; i < Frames; ++i) {
            const uint32_t w = __builtin_bswap32(d[K - 1][f + i]);
            std::memcpy(p + 4 * (K * i + K - 1), &w, 4);
        }
    }

    // Four or two frames: eight quadlets at a time, then the frames' last
    // ones: one or two by themselves, three or four as the last four, five to
    // seven as the last eight (writing some again: the same bytes).
    template <size_t Frames>
    static void Tile(uint8_t* p, const uint32_t* const* d, size_t f)
    {
        for (size_t c = 0; c + 8 <= K; c += 8) {
            Eight<Frames>(p, d, f, c);
        }
        constexpr size_t rest = K % 8;
        if constexpr (rest > 4) {
            Eight<Frames>(p, d, f, K - 8);
        } else if constexpr (rest > 2 && Frames == 4) {
            Quads::OutFour<K>(p, d, f, K - 4);
        } else if constexpr (rest > 2) {
            Quads::OutPairFour<K>(p, d, f, K - 4);
        } else if constexpr (rest == 2) {
            LastTwo<Frames>(p, d, f);
        } else if constexpr (rest == 1) {
            LastOne<Frames>(p, d, f);
        }
    }

    static void Block(uint8_t* p, const uint32_t* const* d, size_t f) { Tile<4>(p, d, f); }
    static void Pair(uint8_t* p, const uint32_t* const* d, size_t f) { Tile<2>(p, d, f); }

    // Blocks of four frames; the rest as a block or pair ending at the
    // segment's end, which writes some frames again (the same bytes) with
    // fewer stores than a pair and a single frame take.
    static void Segment(uint8_t* p, size_t n, const uint32_t* const* d, size_t f)
    {
        constexpr size_t kBlock = quads::kFrames;
        const auto at = [&](size_t i) { return p + 4 * K * i; };
        if (n < kBlock) {
            if (n == 1) {
                Quads::OutOne<K>(p, d, f);
            } else if (n != 0) {
                Pair(p, d, f);
                Pair(at(n - 2), d, f + n - 2);
            }
            return;
        }
        size_t i = 0;
        for (; i + kBlock <= n; i += kBlock) {
            Block(at(i), d, f + i);
        }
        if (n - i == kBlock - 1) {
            Block(at(n - kBlock), d, f + n - kBlock);
        } else if (n != i) {
            Pair(at(n - 2), d, f + n - 2);
        }
    }
};

// Output of five quadlets a frame. Four frames are 80 bytes, stored as two
// 32-byte runs and one of 16 bytes in place of eight 16-byte stores; each
// 32-byte run takes its quadlets from the arrays by a permute within each of
// the registers x (arrays 0 and 1), y (2 and 3) and z (4 in both halves).
struct OutFive {
    static __m256i Permute(__m256i v, int q0, int q1, int q2, int q3, int q4, int q5, int q6, int q7)
    {
        return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(q0, q1, q2, q3, q4, q5, q6, q7));
    }

    static void Block(uint8_t* p, const uint32_t* const* d, size_t f)
    {
        const __m128i c1 = Quads::Load(d[1] + f), c2 = Quads::Load(d[2] + f), c3 = Quads::Load(d[3] + f),
                      c4 = Quads::Load(d[4] + f);
        const __m256i x = _mm256_inserti128_si256(_mm256_castsi128_si256(Quads::Load(d[0] + f)), c1, 1);
        const __m256i y = _mm256_inserti128_si256(_mm256_castsi128_si256(c2), c3, 1);
        const __m256i z = _mm256_broadcastsi128_si256(c4);
        // Frame 0, then frame 1's first three quadlets: from y at 2, 3 and 7, z at 4.
        const __m256i first = _mm256_blend_epi32(
            _mm256_blend_epi32(Permute(x, 0, 4, 0, 0, 0, 1, 5, 0), Permute(y, 0, 0, 0, 4, 0, 0, 0, 1), 0x8C), z, 0x10);
        // Frame 1's last two, frame 2, frame 3's first: from y at 0, 4 and 5, z at 1 and 6.
        const __m256i second = _mm256_blend_epi32(
            _mm256_blend_epi32(Permute(x, 0, 0, 2, 6, 0, 0, 0, 3), Permute(y, 5, 0, 0, 0, 2, 6, 0, 0), 0x31), z, 0x42);
        // Frame 3's last four.
        const __m128i third = _mm_unpackhi_epi64(_mm_unpackhi_epi32(c1, c2), _mm_unpackhi_epi32(c3, c4));
        Store256(p, Swap(first));
        Store256(p + 32, Swap(second));
        Quads::Store(p + 64, Quads::Swap(third));
    }

    // Blocks of four frames, the last ending at the segment's end (the same
    // bytes again), and a segment shorter than a block as a pair and a frame.
    static void Segment(uint8_t* p, size_t n, const uint32_t* const* d, size_t f)
    {
        if (n < quads::kFrames) {
            Quads::OutSegment<5>(p, n, d, f);
            return;
        }
        Quads::ForEachOverlappingQuad(n, [&](size_t i) { Block(p + 20 * i, d, f + i); });
    }
};

// Input of five quadlets a frame. Four frames are 20 quadlets q0-q19, and
// array c takes q[c], q[5 + c], q[10 + c], q[15 + c]. Two arrays' four
// quadlets come from two loads (eight quadlets from q0 and q9 for arrays 0
// and 1, from q2 and q11 for 2 and 3) by one permute each and a blend, the
// fifth array's from loads at q4 and q12 by a blend and a permute.
struct InFive {
    // Eight quadlets from q[q] on.
    static __m256i Load(const uint8_t* p, size_t q)
    {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 4 * q));
    }

    // Array c in the low half and c + 1 in the high half, from eight
    // quadlets at q[c] and eight at q[c + 9]: lanes 0 and 5 of the first,
    // then 1 and 6 of the second, make array c; 1 and 6, then 2 and 7, make
    // c + 1.
    static __m256i Two(const uint8_t* p, size_t c)
    {
        const __m256i pick = _mm256_setr_epi32(0, 5, 1, 6, 1, 6, 2, 7);
        const __m256i rows = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(Load(p, c), pick),
                                                _mm256_permutevar8x32_epi32(Load(p, c + 9), pick), 0xCC);
        return Swap(rows);
    }

    static void Block(const uint8_t* p, uint32_t* const* d, size_t f)
    {
        const __m256i a01 = Two(p, 0), a23 = Two(p, 2);
        // Array 4: lanes 0 and 5 of the load at q4, 2 and 7 of the one at q12.
        const __m256i four = Swap(_mm256_permutevar8x32_epi32(_mm256_blend_epi32(Load(p, 4), Load(p, 12), 0x84),
                                                             _mm256_setr_epi32(0, 5, 2, 7, 0, 5, 2, 7)));
        Quads::Store(d[0] + f, _mm256_castsi256_si128(a01));
        Quads::Store(d[1] + f, _mm256_extracti128_si256(a01, 1));
        Quads::Store(d[2] + f, _mm256_castsi256_si128(a23));
        Quads::Store(d[3] + f, _mm256_extracti128_si256(a23, 1));
        Quads::Store(d[4] + f, _mm256_castsi256_si128(four));
    }

    // As output's: blocks of four frames, the last ending at the segment's
    // end (the same array words again), and a segment shorter than a block as
    // a pair and a frame.
    static void Segment(const uint8_t* p, size_t n, uint32_t* const* d, size_t f)
    {
        if (n < quads::kFrames) {
            Quads::InSegment<5>(p, n, d, f);
            return;
        }
        Quads::ForEachOverlappingQuad(n, [&](size_t i) { Block(p + 20 * i, d, f + i); });
    }
};

struct Avx2 : walk::BySegment<Avx2> {
    static __m128i Swap(__m128i x)
    {
        return _mm_shuffle_epi8(x, _mm_setr_epi8(3, 2, 1, 0, 7, 6, 5, 4, 11, 10, 9, 8, 15, 14, 13, 12));
    }

    template <size_t K>
    static void InSegment(const uint8_t* p, size_t n, uint32_t* const* d, size_t f)
    {
        if constexpr (K == 5) {
            InFive::Segment(p, n, d, f);
        } else {
            Quads::InSegment<K>(p, n, d, f);
        }
    }

    template <size_t K>
    static void OutSegment(uint8_t* p, size_t n, const uint32_t* const* d, size_t f)
    {
        if constexpr (K >= kFirstWideWidth) {
            OutWide<K>::Segment(p, n, d, f);
        } else if constexpr (K == 5) {
            OutFive::Segment(p, n, d, f);
        } else {
            Quads::OutSegment<K>(p, n, d, f);
        }
    }

    template <size_t K>
    static void InList(const FrameList& list, uint32_t* const* d)
    {
        if constexpr (K >= kFirstWideWidth) {
            FrameRuns<4 * K, kRunFrames> runs(list);
            size_t f = 0;
            for (; runs.RunLeft(); f += kRunFrames) {
                uint8_t* frame[kRunFrames];
                runs.Next(frame);
                InRun<K>::Move(frame, d, f);
            }
            runs.ForEachRest(f, [&](const uint8_t* p, size_t n, size_t at) { InSegment<K>(p, n, d, at); });
        } else {
            BySegment::InList<K>(list, d);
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
