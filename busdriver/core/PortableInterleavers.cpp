// The portable interleavers: a byte-swap and a store per quadlet. They are
// the reference every processor's own set is held to, and the set used where
// the processor has none.
#include "busdriver/core/Interleavers.h"

#include "busdriver/core/BusQuadlet.h"

#include <cstddef>
#include <utility>

namespace core {

namespace {

// Every width is its own function; the fold over J unrolls the quadlets of a
// frame, so the per-frame loop has no loop over channels. The words of a
// frame are all loaded before any is stored: a byte pointer may alias the
// arrays, and this keeps the compiler from reloading between the stores.

template <size_t K, size_t... J>
void Scatter(const FrameList& list, uint32_t* const* table, std::index_sequence<J...>)
{
    uint32_t* const d[K] = {table[J]...};
    const uint32_t segments = list.mSegmentCount;
    size_t f = 0;
    for (uint32_t s = 0; s < segments; ++s) {
        const uint8_t* p = list.mSegmentData[s];
        for (uint32_t n = list.mSegmentFrames[s]; n != 0; --n, p += 4 * K, ++f) {
            const uint32_t w[K] = {LoadBusQuadlet(p + 4 * J)...};
            ((d[J][f] = w[J]), ...);
        }
    }
}

template <size_t K, size_t... J>
void Gather(const FrameList& list, uint32_t* const* table, std::index_sequence<J...>)
{
    const uint32_t* const d[K] = {table[J]...};
    const uint32_t segments = list.mSegmentCount;
    size_t f = 0;
    for (uint32_t s = 0; s < segments; ++s) {
        uint8_t* p = list.mSegmentData[s];
        for (uint32_t n = list.mSegmentFrames[s]; n != 0; --n, p += 4 * K, ++f) {
            const uint32_t w[K] = {d[J][f]...};
            (StoreBusQuadlet(p + 4 * J, w[J]), ...);
        }
    }
}

template <size_t K>
void InputRoutine(const FrameList& list, uint32_t* const* table)
{
    Scatter<K>(list, table, std::make_index_sequence<K>{});
}

template <size_t K>
void OutputRoutine(const FrameList& list, uint32_t* const* table)
{
    Gather<K>(list, table, std::make_index_sequence<K>{});
}

template <size_t... I, size_t... O>
constexpr InterleaverSet Portable(std::index_sequence<I...>, std::index_sequence<O...>)
{
    return {"portable", {&InputRoutine<I + kMinInputWidth>...}, {&EmptyRoutine, &OutputRoutine<O + 1>...}};
}

static_assert(kMaxInputWidth - kMinInputWidth + 1 == kRoutinesPerDirection);
static_assert(kMaxOutputWidth + 1 == kRoutinesPerDirection);

constexpr InterleaverSet kPortable =
    Portable(std::make_index_sequence<kRoutinesPerDirection>{}, std::make_index_sequence<kMaxOutputWidth>{});

} // namespace

const InterleaverSet& PortableInterleavers() { return kPortable; }

} // namespace core
