#pragma once
// The MIDI-out ring: 4096 bytes of big-endian MIDIEvent words on their way to
// the unit's MIDI-out window. Any number of producers put events at once, from
// any context; one consumer (the MIDI-out pump) takes them in blocks.
//
// A producer reserves a slot with one atomic step that fails when the ring is
// full, stores its word, then marks the slot committed; the consumer sends only
// a run of committed slots, so a slow producer holds back the slots after its
// own but never lets an unstored word out. The consumer index moves only when
// a block's write has completed, so the bytes of a block on the bus are never
// reused and no producer laps the consumer.

#include "busdriver/core/MidiEvent.h"

#include <atomic>
#include <cstdint>

namespace core {

class MidiOutRing {
public:
    static constexpr uint32_t kBytes = 4096;
    static constexpr uint32_t kSlots = kBytes / 4;
    // Full when one more event would make the indexes equal, which means empty.
    static constexpr uint32_t kCapacity = kSlots - 1;
    // The unit's MIDI-out window takes at most this much per write.
    static constexpr uint32_t kMaxBlock = 64;

    struct Block {
        const uint8_t* data = nullptr;
        uint32_t offset = 0; // byte offset in the ring
        uint32_t length = 0; // 0: nothing to send
    };

    MidiOutRing();
    MidiOutRing(const MidiOutRing&) = delete;
    MidiOutRing& operator=(const MidiOutRing&) = delete;

    // False, with nothing changed, when the ring is full.
    bool Put(MIDIEvent event);
    bool IsFull() const;
    // Events put and not yet sent, in flight included.
    uint32_t Queued() const;

    // Consumer side. The next run of committed words from the consumer index:
    // at most kMaxBlock bytes, never past the ring's end. Empty while a block
    // is out.
    Block TakeBlock();
    // The taken block has left (its write completed, or could not be issued).
    void BlockDone();

private:
    // Counts of events ever reserved and ever sent; a slot is a count modulo
    // kSlots. Kept apart so that producers and the consumer do not share a line.
    alignas(64) std::atomic<uint32_t> mReserved{0};
    alignas(64) std::atomic<uint32_t> mConsumed{0};
    std::atomic<uint32_t> mInFlight{0}; // slots in the taken block
    std::atomic<uint8_t> mCommitted[kSlots];
    alignas(8) uint8_t mBytes[kBytes] = {};
};

} // namespace core
