#pragma once
// How the 128-bit interleavers walk a list: blocks of frames inside each
// segment, the last block of a segment ending at the segment's end and so
// repeating frames the block before it moved (the same bytes again); a
// segment shorter than a block goes a quadlet at a time.
//
// A unit's file instantiates these with its own file-local unit type, so that
// code built for one processor never stands in for another's. Unit: kFrames
// per block, and for every width K In<K>(frames, arrays, f), taking the block
// whose first frame is at `frames` into words f.. of the arrays, and
// Out<K>(frames, arrays, f) the other way.

#include "busdriver/core/Interleavers.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

namespace core::walk {

template <class Unit>
uint32_t BusToHost(uint32_t word)
{
    if constexpr (std::endian::native == std::endian::little) {
        return __builtin_bswap32(word);
    }
    return word;
}

template <class Unit, size_t K>
void Input(const FrameList& list, uint32_t* const* table)
{
    constexpr size_t kBytes = 4 * K;
    constexpr size_t kBlock = Unit::kFrames;
    uint32_t* d[K];
    for (size_t j = 0; j < K; ++j) {
        d[j] = table[j];
    }
    size_t f = 0;
    const uint32_t segments = list.mSegmentCount;
    for (uint32_t s = 0; s < segments; ++s) {
        const uint8_t* p = list.mSegmentData[s];
        const size_t n = list.mSegmentFrames[s];
        if (n < kBlock) {
            for (size_t i = 0; i < n; ++i) {
                for (size_t j = 0; j < K; ++j) {
                    uint32_t w;
                    std::memcpy(&w, p + i * kBytes + 4 * j, 4);
                    d[j][f + i] = BusToHost<Unit>(w);
                }
            }
        } else {
            for (size_t i = 0; i < n; i += kBlock) {
                const size_t at = i + kBlock <= n ? i : n - kBlock;
                Unit::template In<K>(p + at * kBytes, d, f + at);
            }
        }
        f += n;
    }
}

template <class Unit, size_t K>
void Output(const FrameList& list, uint32_t* const* table)
{
    constexpr size_t kBytes = 4 * K;
    constexpr size_t kBlock = Unit::kFrames;
    const uint32_t* d[K];
    for (size_t j = 0; j < K; ++j) {
        d[j] = table[j];
    }
    size_t f = 0;
    const uint32_t segments = list.mSegmentCount;
    for (uint32_t s = 0; s < segments; ++s) {
        uint8_t* p = list.mSegmentData[s];
        const size_t n = list.mSegmentFrames[s];
        if (n < kBlock) {
            for (size_t i = 0; i < n; ++i) {
                for (size_t j = 0; j < K; ++j) {
                    const uint32_t w = BusToHost<Unit>(d[j][f + i]);
                    std::memcpy(p + i * kBytes + 4 * j, &w, 4);
                }
            }
        } else {
            for (size_t i = 0; i < n; i += kBlock) {
                const size_t at = i + kBlock <= n ? i : n - kBlock;
                Unit::template Out<K>(p + at * kBytes, d, f + at);
            }
        }
        f += n;
    }
}

template <class Unit, size_t... I, size_t... O>
constexpr InterleaverSet Set(const char* name, std::index_sequence<I...>, std::index_sequence<O...>)
{
    return {name, {&Input<Unit, I + kMinInputWidth>...}, {&EmptyRoutine, &Output<Unit, O + 1>...}};
}

// Every width of the unit, in the selection's order.
template <class Unit>
constexpr InterleaverSet Set(const char* name)
{
    return Set<Unit>(name, std::make_index_sequence<kRoutinesPerDirection>{},
                     std::make_index_sequence<kMaxOutputWidth>{});
}

} // namespace core::walk
