// The conversions in AVX2, for processors that have it (the selection asks
// the processor once): eight samples of a mono or stereo stream at a time,
// four in each 128-bit lane where the 24-bit ones are gathered and spread by
// byte shuffles. What a run leaves over, wider frames and 32-bit stereo
// capture (whose words hold no byte of another sample) the portable routines
// take.
// This file alone is built for AVX2; nothing here runs before that question.
#include "busdriver/windows/ProcessorConversions.h"

#if defined(__AVX2__)

#include "busdriver/windows/ConversionRuns.h"

#include <immintrin.h>

#include <cstdint>

namespace windows {

namespace {

__m128i Load128(const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
__m256i Load256(const uint8_t* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }
void Store128(uint8_t* at, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v); }
void Store64(uint8_t* at, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(at), v); }
void Store256(uint8_t* at, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), v); }

// Sixteen bytes from `low` in the low lane, sixteen from `high` in the high.
__m256i Lanes(const uint8_t* low, const uint8_t* high)
{
    return _mm256_inserti128_si256(_mm256_castsi128_si256(Load128(low)), Load128(high), 1);
}

// The same byte shuffle in both lanes.
__m256i ShuffleLanes(__m256i v, __m128i pattern)
{
    return _mm256_shuffle_epi8(v, _mm256_broadcastsi128_si256(pattern));
}

// The bytes of `v` where `mask` is set, the bytes of `old` elsewhere.
__m128i Merge(__m128i old, __m128i v, __m128i mask) { return _mm_or_si128(_mm_andnot_si128(mask, old), v); }
__m256i Merge(__m256i old, __m256i v, __m256i mask) { return _mm256_or_si256(_mm256_andnot_si256(mask, old), v); }

// SaturatingAdd in each lane: the same sum, or the same end of the range
// where the sum's sign is neither addend's.
__m256i SaturatingAdd8(__m256i a, __m256i b)
{
    const __m256i sum = _mm256_add_epi32(a, b);
    const __m256i overflow = _mm256_and_si256(_mm256_xor_si256(a, sum), _mm256_xor_si256(b, sum));
    const __m256i end = _mm256_xor_si256(_mm256_srai_epi32(a, 31), _mm256_set1_epi32(0x7FFFFFFF));
    return _mm256_castps_si256(
        _mm256_blendv_ps(_mm256_castsi256_ps(sum), _mm256_castsi256_ps(end), _mm256_castsi256_ps(overflow)));
}

// Eight samples of S bytes, Step bytes apart from q: Widen reads kReadSpan
// bytes from q, Narrow writes kWriteSpan (a byte of no sample of its eight
// written back as read).
template <uint32_t S, uint32_t Step>
struct Samples;

template <>
struct Samples<2, 2> {
    static constexpr uint32_t kReadSpan = 16;
    static constexpr uint32_t kWriteSpan = 16;
    static __m256i Widen(const uint8_t* q) { return _mm256_slli_epi32(_mm256_cvtepu16_epi32(Load128(q)), 16); }
    static void Narrow(__m256i s, uint8_t* q)
    {
        const __m256i high = _mm256_srai_epi32(s, 16);
        Store128(q, _mm_packs_epi32(_mm256_castsi256_si128(high), _mm256_extracti128_si256(high, 1)));
    }
};

template <>
struct Samples<2, 4> {
    static constexpr uint32_t kReadSpan = 32;
    static constexpr uint32_t kWriteSpan = 32;
    static __m256i Widen(const uint8_t* q) { return _mm256_slli_epi32(Load256(q), 16); }
    static void Narrow(__m256i s, uint8_t* q)
    {
        Store256(q, Merge(Load256(q), _mm256_srli_epi32(s, 16), _mm256_set1_epi32(0x0000FFFF)));
    }
};

template <>
struct Samples<3, 3> {
    static constexpr uint32_t kReadSpan = 28;
    static constexpr uint32_t kWriteSpan = 24;
    static __m256i Widen(const uint8_t* q)
    {
        return ShuffleLanes(Lanes(q, q + 12), _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11));
    }
    // Each lane's twelve bytes, then the two lanes' side by side.
    static void Narrow(__m256i s, uint8_t* q)
    {
        const __m256i lanes = ShuffleLanes(s, _mm_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1));
        const __m256i packed = _mm256_permutevar8x32_epi32(lanes, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 7, 7));
        Store128(q, _mm256_castsi256_si128(packed));
        Store64(q + 16, _mm256_extracti128_si256(packed, 1));
    }
};

// A lane's fourth sample lies past its first load's 16 bytes: a second
// load, ending at the eighth sample's word's end, holds the fourth in its low
// lane and the eighth in its high.
template <>
struct Samples<3, 6> {
    static constexpr uint32_t kReadSpan = 46;
    static constexpr uint32_t kWriteSpan = 48;
    static __m256i Widen(const uint8_t* q)
    {
        const __m256i first =
            ShuffleLanes(Lanes(q, q + 24), _mm_setr_epi8(-1, 0, 1, 2, -1, 6, 7, 8, -1, 12, 13, 14, -1, -1, -1, -1));
        const __m256i last = _mm256_shuffle_epi8(
            Load256(q + 14), _mm256_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 4, 5, 6, //
                                              -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 12, 13, 14));
        return _mm256_or_si256(first, last);
    }
    // The eight samples' 48 bytes as a store of 32 and one of 16, the second
    // not overlapping the first: samples 0-2 and 3-5 spread into the two
    // lanes of the first, 5-7 into the second.
    static void Narrow(__m256i s, uint8_t* q)
    {
        const __m256i firstSix = _mm256_permutevar8x32_epi32(s, _mm256_setr_epi32(0, 1, 2, 2, 3, 4, 5, 5));
        const __m256i first = _mm256_shuffle_epi8(
            firstSix, _mm256_setr_epi8(1, 2, 3, -1, -1, -1, 5, 6, 7, -1, -1, -1, 9, 10, 11, -1, //
                                       -1, -1, 1, 2, 3, -1, -1, -1, 5, 6, 7, -1, -1, -1, 9, 10));
        const __m256i firstMask = _mm256_setr_epi8(-1, -1, -1, 0, 0, 0, -1, -1, -1, 0, 0, 0, -1, -1, -1, 0, //
                                                   0, 0, -1, -1, -1, 0, 0, 0, -1, -1, -1, 0, 0, 0, -1, -1);
        const __m128i last = _mm_shuffle_epi8(_mm256_extracti128_si256(s, 1),
                                              _mm_setr_epi8(7, -1, -1, -1, 9, 10, 11, -1, -1, -1, 13, 14, 15, -1, -1, -1));
        const __m128i lastMask = _mm_setr_epi8(-1, 0, 0, 0, -1, -1, -1, 0, 0, 0, -1, -1, -1, 0, 0, 0);
        Store256(q, Merge(Load256(q), first, firstMask));
        Store128(q + 32, Merge(Load128(q + 32), last, lastMask));
    }
};

template <>
struct Samples<4, 4> {
    static constexpr uint32_t kReadSpan = 32;
    static constexpr uint32_t kWriteSpan = 32;
    static __m256i Widen(const uint8_t* q) { return Load256(q); }
    static void Narrow(__m256i s, uint8_t* q) { Store256(q, s); }
};

// The second load starts a word early, so that it ends at the eighth
// sample's end; the samples are its odd words.
template <>
struct Samples<4, 8> {
    static constexpr uint32_t kReadSpan = 60;
    static __m256i Widen(const uint8_t* q)
    {
        const __m256 first = _mm256_castsi256_ps(Load256(q));
        const __m256 last = _mm256_castsi256_ps(Load256(q + 28));
        const __m256i mixed = _mm256_castps_si256(_mm256_shuffle_ps(first, last, _MM_SHUFFLE(3, 1, 2, 0)));
        return _mm256_permute4x64_epi64(mixed, _MM_SHUFFLE(3, 1, 2, 0));
    }
};

struct Avx2 {
    static constexpr uint32_t kBlock = 8;
    using Vector = __m256i;
    template <uint32_t S, uint32_t Step>
    using Block = Samples<S, Step>;
    static __m256i Load(const uint32_t* at) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at)); }
    static void Store(uint32_t* at, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(at), v); }
    static __m256i Mix(__m256i target, __m256i value) { return SaturatingAdd8(target, value); }
};

constexpr ConversionSet kAvx2 = runs::Set<Avx2>("avx2");

} // namespace

const ConversionSet* Avx2Conversions() { return &kAvx2; }

} // namespace windows

#else

const windows::ConversionSet* windows::Avx2Conversions() { return nullptr; }

#endif
