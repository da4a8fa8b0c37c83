#pragma once
// What an interleaver's time is measured against: the bytes of a frame list's
// segments copied where they lie, each segment between its slot and a
// contiguous buffer (the arrays' side), by memcpy or by 16-byte moves written
// inline (no call, no size dispatch: the floor the layout leaves a routine).
#include "busdriver/core/FrameList.h"

#include <benchmark/benchmark.h>

#include <emmintrin.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace bench {

// The segments' bytes in list order, `width` quadlets a frame; from the
// segments to the buffer for input, from the buffer to them for output.
template <typename Move>
void ForEachSegmentBytes(const core::FrameList& list, uint32_t width, bool input, uint8_t* buffer, Move move)
{
    size_t at = 0;
    for (uint32_t s = 0; s < list.mSegmentCount; ++s) {
        const size_t n = size_t(4) * width * list.mSegmentFrames[s];
        if (input) {
            move(buffer + at, list.mSegmentData[s], n);
        } else {
            move(list.mSegmentData[s], buffer + at, n);
        }
        at += n;
    }
    benchmark::DoNotOptimize(buffer);
}

[[gnu::noinline]] inline void CopySegmentsInPlace(const core::FrameList& list, uint32_t width, bool input,
                                                  uint8_t* buffer)
{
    ForEachSegmentBytes(list, width, input, buffer,
                        [](uint8_t* to, const uint8_t* from, size_t n) { std::memcpy(to, from, n); });
}

template <size_t Bytes>
[[gnu::always_inline]] inline void MoveBytes(uint8_t* to, const uint8_t* from)
{
    uint8_t word[Bytes];
    std::memcpy(word, from, Bytes);
    std::memcpy(to, word, Bytes);
}

// n is a whole number of quadlets; each size's last move ends at the end
// (repeating bytes the one before moved).
[[gnu::always_inline]] inline void MoveInline(uint8_t* to, const uint8_t* from, size_t n)
{
    if (n == 0) {
        return;
    }
    if (n < 8) {
        MoveBytes<4>(to, from);
    } else if (n < 16) {
        MoveBytes<8>(to, from);
        MoveBytes<8>(to + n - 8, from + n - 8);
    } else {
        for (size_t i = 0; i < n; i += 16) {
            const size_t at = i + 16 <= n ? i : n - 16;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(to + at),
                             _mm_loadu_si128(reinterpret_cast<const __m128i*>(from + at)));
        }
    }
}

[[gnu::noinline]] inline void MoveSegmentsInline(const core::FrameList& list, uint32_t width, bool input,
                                                 uint8_t* buffer)
{
    ForEachSegmentBytes(list, width, input, buffer, MoveInline);
}

} // namespace bench
