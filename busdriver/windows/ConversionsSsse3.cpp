// The conversions in SSSE3, for processors that have it (the selection asks
// the processor once): four samples of a mono or stereo stream at a time,
// the 24-bit ones gathered and spread by byte shuffles. What a run leaves
// over, wider frames and 32-bit stereo capture (whose words hold no byte of
// another sample) the portable routines take.
// This file alone is built for SSSE3; nothing here runs before that question.
#include "busdriver/windows/ProcessorConversions.h"

#if defined(__SSSE3__)

#include "busdriver/windows/ConversionRuns.h"

#include <tmmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace windows {

namespace {

__m128i Load(const uint8_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
__m128i LoadLow(const uint8_t* at) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at)); }
void Store(uint8_t* at, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v); }
void StoreLow(uint8_t* at, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(at), v); }

// The bytes of `v` where `mask` is set, the bytes of `old` elsewhere.
__m128i Merge(__m128i old, __m128i v, __m128i mask) { return _mm_or_si128(_mm_andnot_si128(mask, old), v); }

// SaturatingAdd in each lane: the same sum, or the same end of the range.
__m128i SaturatingAdd4(__m128i a, __m128i b)
{
    const __m128i sum = _mm_add_epi32(a, b);
    const __m128i overflow = _mm_srai_epi32(_mm_and_si128(_mm_xor_si128(a, sum), _mm_xor_si128(b, sum)), 31);
    const __m128i end = _mm_add_epi32(_mm_srli_epi32(a, 31), _mm_set1_epi32(0x7FFFFFFF));
    return _mm_or_si128(_mm_andnot_si128(overflow, sum), _mm_and_si128(overflow, end));
}

// Four samples of S bytes, Step bytes apart from q: Widen reads kReadSpan
// bytes from q, Narrow writes kWriteSpan (a byte of no sample of its four
// written back as read).
template <uint32_t S, uint32_t Step>
struct Samples;

template <>
struct Samples<2, 2> {
    static constexpr uint32_t kReadSpan = 8;
    static constexpr uint32_t kWriteSpan = 8;
    static __m128i Widen(const uint8_t* q) { return _mm_unpacklo_epi16(_mm_setzero_si128(), LoadLow(q)); }
    static void Narrow(__m128i s, uint8_t* q)
    {
        StoreLow(q, _mm_shuffle_epi8(s, _mm_setr_epi8(2, 3, 6, 7, 10, 11, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1)));
    }
};

template <>
struct Samples<2, 4> {
    static constexpr uint32_t kReadSpan = 16;
    static constexpr uint32_t kWriteSpan = 16;
    static __m128i Widen(const uint8_t* q) { return _mm_slli_epi32(Load(q), 16); }
    static void Narrow(__m128i s, uint8_t* q)
    {
        Store(q, Merge(Load(q), _mm_srli_epi32(s, 16), _mm_set1_epi32(0x0000FFFF)));
    }
};

template <>
struct Samples<3, 3> {
    static constexpr uint32_t kReadSpan = 16;
    static constexpr uint32_t kWriteSpan = 12;
    static __m128i Widen(const uint8_t* q)
    {
        return _mm_shuffle_epi8(Load(q), _mm_setr_epi8(-1, 0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11));
    }
    static void Narrow(__m128i s, uint8_t* q)
    {
        const __m128i packed =
            _mm_shuffle_epi8(s, _mm_setr_epi8(1, 2, 3, 5, 6, 7, 9, 10, 11, 13, 14, 15, -1, -1, -1, -1));
        StoreLow(q, packed);
        const uint32_t last = uint32_t(_mm_cvtsi128_si32(_mm_srli_si128(packed, 8)));
        std::memcpy(q + 8, &last, sizeof last);
    }
};

// The fourth sample lies past the first load's 16 bytes: a second load ends
// at its word's end.
template <>
struct Samples<3, 6> {
    static constexpr uint32_t kReadSpan = 22;
    static constexpr uint32_t kWriteSpan = 24;
    static __m128i Widen(const uint8_t* q)
    {
        const __m128i first =
            _mm_shuffle_epi8(Load(q), _mm_setr_epi8(-1, 0, 1, 2, -1, 6, 7, 8, -1, 12, 13, 14, -1, -1, -1, -1));
        const __m128i last =
            _mm_shuffle_epi8(Load(q + 6), _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 12, 13, 14));
        return _mm_or_si128(first, last);
    }
    // Sixteen bytes holding the first three samples, then eight holding the
    // fourth: no store overlaps a later load.
    static void Narrow(__m128i s, uint8_t* q)
    {
        const __m128i first =
            _mm_shuffle_epi8(s, _mm_setr_epi8(1, 2, 3, -1, -1, -1, 5, 6, 7, -1, -1, -1, 9, 10, 11, -1));
        const __m128i firstMask = _mm_setr_epi8(-1, -1, -1, 0, 0, 0, -1, -1, -1, 0, 0, 0, -1, -1, -1, 0);
        const __m128i last =
            _mm_shuffle_epi8(s, _mm_setr_epi8(-1, -1, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1));
        const __m128i lastMask = _mm_setr_epi8(0, 0, -1, -1, -1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
        Store(q, Merge(Load(q), first, firstMask));
        StoreLow(q + 16, Merge(LoadLow(q + 16), last, lastMask));
    }
};

template <>
struct Samples<4, 4> {
    static constexpr uint32_t kReadSpan = 16;
    static constexpr uint32_t kWriteSpan = 16;
    static __m128i Widen(const uint8_t* q) { return Load(q); }
    static void Narrow(__m128i s, uint8_t* q) { Store(q, s); }
};

template <>
struct Samples<4, 8> {
    static constexpr uint32_t kReadSpan = 28;
    static __m128i Widen(const uint8_t* q)
    {
        const __m128 first = _mm_castsi128_ps(Load(q));
        const __m128 last = _mm_castsi128_ps(Load(q + 12));
        return _mm_castps_si128(_mm_shuffle_ps(first, last, _MM_SHUFFLE(3, 1, 2, 0)));
    }
};

struct Ssse3 {
    static constexpr uint32_t kBlock = 4;
    using Vector = __m128i;
    template <uint32_t S, uint32_t Step>
    using Block = Samples<S, Step>;
    static __m128i Load(const uint32_t* at) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at)); }
    static void Store(uint32_t* at, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(at), v); }
    static __m128i Mix(__m128i target, __m128i value) { return SaturatingAdd4(target, value); }
};

constexpr ConversionSet kSsse3 = runs::Set<Ssse3>("ssse3");

} // namespace

const ConversionSet* Ssse3Conversions() { return &kSsse3; }

} // namespace windows

#else

const windows::ConversionSet* windows::Ssse3Conversions() { return nullptr; }

#endif
