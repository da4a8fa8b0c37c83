#pragma once
// What the processors' own interleavers share: the walk over a list's
// segments and the set of routines, one per width, of a unit.
//
// A unit's file instantiates these with its own file-local types, so that
// code built for one processor never stands in for another's. Unit: for
// every width K, Input<K> and Output<K>, routines as the portable ones.

#include "busdriver/core/Interleavers.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace core::walk {

// visit(s, first frame, frames, f) for each segment s, f being the array word
// its first frame goes to (or comes from).
template <class Visit>
void ForEachSegment(const FrameList& list, Visit&& visit)
{
    size_t f = 0;
    const uint32_t segments = list.mSegmentCount;
    for (uint32_t s = 0; s < segments; ++s) {
        const size_t n = list.mSegmentFrames[s];
        visit(s, list.mSegmentData[s], n, f);
        f += n;
    }
}

template <class Unit, size_t... I, size_t... O>
constexpr InterleaverSet Set(const char* name, std::index_sequence<I...>, std::index_sequence<O...>)
{
    return {name, {&Unit::template Input<I + kMinInputWidth>...}, {&EmptyRoutine, &Unit::template Output<O + 1>...}};
}

// Every width of the unit, in the selection's order.
template <class Unit>
constexpr InterleaverSet Set(const char* name)
{
    return Set<Unit>(name, std::make_index_sequence<kRoutinesPerDirection>{},
                     std::make_index_sequence<kMaxOutputWidth>{});
}

} // namespace core::walk
