#pragma once
// What the processors' own interleavers share: the walk over a list's
// segments, the routines that hand a unit the list, and the set of them, one
// per width, of a unit.
//
// A unit's file instantiates these with its own file-local types, so that
// code built for one processor never stands in for another's. Unit: for
// every width K, InList<K> and OutList<K>, moving a whole list with d the
// table's K arrays; BySegment gives them to a unit that moves one segment at
// a time.

#include "busdriver/core/Interleavers.h"

#include <cstddef>
#include <cstdint>
#include <utility>

namespace core::walk {

// visit(first frame, frames, f) for each segment, f being the array word its
// first frame goes to (or comes from).
template <class Visit>
[[gnu::always_inline]] inline void ForEachSegment(const FrameList& list, Visit&& visit)
{
    size_t f = 0;
    const uint32_t segments = list.mSegmentCount;
    for (uint32_t s = 0; s < segments; ++s) {
        const size_t n = list.mSegmentFrames[s];
        visit(list.mSegmentData[s], n, f);
        f += n;
    }
}

// Unit: InSegment<K> and OutSegment<K>, moving one segment of n frames at p,
// array words from f on.
template <class Unit>
struct BySegment {
    template <size_t K>
    static void InList(const FrameList& list, uint32_t* const* d)
    {
        ForEachSegment(list, [&](const uint8_t* p, size_t n, size_t f) { Unit::template InSegment<K>(p, n, d, f); });
    }

    template <size_t K>
    static void OutList(const FrameList& list, const uint32_t* const* d)
    {
        ForEachSegment(list, [&](uint8_t* p, size_t n, size_t f) { Unit::template OutSegment<K>(p, n, d, f); });
    }
};

// Each routine is one function: whatever it calls is inlined into it, whatever
// the compiler would weigh against the size of the unit's file.
template <class Unit, size_t K>
[[gnu::flatten]] void Input(const FrameList& list, uint32_t* const* table)
{
    uint32_t* d[K];
    for (size_t j = 0; j < K; ++j) {
        d[j] = table[j];
    }
    Unit::template InList<K>(list, d);
}

template <class Unit, size_t K>
[[gnu::flatten]] void Output(const FrameList& list, uint32_t* const* table)
{
    const uint32_t* d[K];
    for (size_t j = 0; j < K; ++j) {
        d[j] = table[j];
    }
    Unit::template OutList<K>(list, d);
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
