#include "busdriver/core/Interleavers.h"

#include "busdriver/core/BusQuadlet.h"

#include <array>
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

// Index n serves n channels; no output channel takes the empty routine.
template <size_t... N>
constexpr std::array<SampleRoutine, sizeof...(N)> InputRoutines(std::index_sequence<N...>)
{
    return {&InputRoutine<N + kMinInputWidth>...};
}

template <size_t... N>
constexpr std::array<SampleRoutine, 1 + sizeof...(N)> OutputRoutines(std::index_sequence<N...>)
{
    return {&EmptyRoutine, &OutputRoutine<N + 1>...};
}

constexpr auto kInputRoutines = InputRoutines(std::make_index_sequence<kMaxInputWidth - kMinInputWidth + 1>{});
constexpr auto kOutputRoutines = OutputRoutines(std::make_index_sequence<kMaxOutputWidth>{});

static_assert(kInputRoutines.size() == 19);
static_assert(kOutputRoutines.size() == 19);

} // namespace

void EmptyRoutine(const FrameList&, uint32_t* const*) {}

SampleRoutine SelectInputRoutine(uint32_t inputChannels)
{
    return inputChannels < kInputRoutines.size() ? kInputRoutines[inputChannels] : nullptr;
}

SampleRoutine SelectOutputRoutine(uint32_t outputChannels)
{
    return outputChannels < kOutputRoutines.size() ? kOutputRoutines[outputChannels] : nullptr;
}

} // namespace core
