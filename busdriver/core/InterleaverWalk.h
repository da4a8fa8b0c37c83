#pragma once
// What the processors' own interleavers share: the walk over a list's
// segments, the routines that walk it, and the set of them, one per width,
// of a unit.
//
// A unit's file instantiates these with its own file-local types, so that
// code built for one processor never stands in for another's. Unit: for
// every width K, InSegment<K> and OutSegment<K>, moving one segment of n
// frames at p, array words from f on.

#include "busdriver/core/Interleavers.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace core::walk {

// visit(first frame, frames, f) for each segment, f being the array word its
// first frame goes to (or comes from).
template <class Visit>
void ForEachSegment(const FrameList& list, Visit&& visit)
{
    size_t f = 0;
    const uint32_t segments = list.mSegmentCount;
    for (uint32_t s = 0; s < segments; ++s) {
        const size_t n = list.mSegmentFrames[s];
        visit(list.mSegmentData[s], n, f);
        f += n;
    }
}

template <class Unit, size_t K>
void Input(const FrameList& list, uint32_t* const* table)
{
    uint32_t* d[K];
    for (size_t j = 0; j < K; ++j) {
        d[j] = table[j];
    }
    ForEachSegment(list, [&](const uint8_t* p, size_t n, size_t f) { Unit::template InSegment<K>(p, n, d, f); });
}

template <class Unit, size_t K>
void Output(const FrameList& list, uint32_t* const* table)
{
    const uint32_t* d[K];
    for (size_t j = 0; j < K; ++j) {
        d[j] = table[j];
    }
    ForEachSegment(list, [&](uint8_t* p, size_t n, size_t f) { Unit::template OutSegment<K>(p, n, d, f); });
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
