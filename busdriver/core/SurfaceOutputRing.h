#pragma once
// What the surface sends while its lock is held: MIDI for the host and unit
// events, queued in order and delivered by one drainer once the lock is
// released. Entries are pushed only under the surface lock.

#include "busdriver/core/HandOffRing.h"

#include <bit>
#include <cstdint>

namespace core {

// The most one scan queues in any mode: each button's worst edge (every
// matching action row's messages, a full mode-indicator walk included), each
// fader's touch and position messages, each encoder's turn (in the host
// variants with the assignment presses before it). The tests check
// the bound against the action table and both layouts.
inline constexpr uint32_t kSurfaceScanEntryBudget = 320;
// The longest answer to one host event: the 18 controllers of a fader report
// (the identity reply takes five).
inline constexpr uint32_t kSurfaceReplyEntryBudget = 32;
// A power of two, so that the free-running indexes wrap with the ring.
inline constexpr uint32_t kSurfaceOutputEntries = std::bit_ceil(kSurfaceScanEntryBudget + kSurfaceReplyEntryBudget);

struct SurfaceOutputEntry {
    enum Kind : uint8_t { kToHost, kUnitEvent };
    uint8_t mKind;
    uint8_t mBytes[3];   // kToHost
    uint16_t mEventKind; // kUnitEvent
    uint16_t mEventValue;
};

using SurfaceOutputRing = HandOffRing<SurfaceOutputEntry, kSurfaceOutputEntries>;

} // namespace core
