/*
 * Stores MIDI events in a ring as big-endian quadlets. Producers reserve a slot by
 * compare-and-swap, write it and mark it committed. One consumer hands out runs of committed slots
 * as a block, only one at a time, and BlockDone frees them.
 */
#include "busdriver/core/MidiOutRing.h"

#include "busdriver/core/BusQuadlet.h"

namespace core {

MidiOutRing::MidiOutRing()
{
    for (auto& committed : mCommitted) {
        committed.store(0, std::memory_order_relaxed);
    }
}

bool MidiOutRing::Put(MIDIEvent event)
{
    uint32_t reserved = mReserved.load(std::memory_order_relaxed);
    do {
        // Acquire: the consumer is done with a slot before it is handed out again.
        if (reserved - mConsumed.load(std::memory_order_acquire) >= kCapacity) {
            return false;
        }
    } while (!mReserved.compare_exchange_weak(reserved, reserved + 1, std::memory_order_relaxed));
    const uint32_t slot = reserved % kSlots;
    StoreBusQuadlet(mBytes + slot * 4, event);
    mCommitted[slot].store(1, std::memory_order_release);
    return true;
}

bool MidiOutRing::IsFull() const
{
    return Queued() >= kCapacity;
}

uint32_t MidiOutRing::Queued() const
{
    // consumed is read before reserved, and consumed never passes reserved, so the difference
    // cannot wrap below zero.
    const uint32_t consumed = mConsumed.load(std::memory_order_acquire);
    return mReserved.load(std::memory_order_acquire) - consumed;
}

MidiOutRing::Block MidiOutRing::TakeBlock()
{
    if (mInFlight.load(std::memory_order_acquire) != 0) {
        return {};
    }
    const uint32_t first = mConsumed.load(std::memory_order_relaxed) % kSlots;
    uint32_t count = 0;
    // A block stops at the first uncommitted slot, at kMaxBlock bytes, or at the end of mBytes; it
    // never wraps, so the slots from index 0 go in the next block.
    while (count < kMaxBlock / 4 && first + count < kSlots &&
           mCommitted[first + count].load(std::memory_order_acquire)) {
        ++count;
    }
    if (count == 0) {
        return {};
    }
    mInFlight.store(count, std::memory_order_release);
    return {mBytes + first * 4, first * 4, count * 4};
}

void MidiOutRing::BlockDone()
{
    const uint32_t count = mInFlight.load(std::memory_order_acquire);
    if (count == 0) {
        return;
    }
    const uint32_t consumed = mConsumed.load(std::memory_order_relaxed);
    for (uint32_t i = 0; i < count; ++i) {
        mCommitted[(consumed + i) % kSlots].store(0, std::memory_order_relaxed);
    }
    mInFlight.store(0, std::memory_order_relaxed);
    // Release: the cleared marks and the bus's reads of the block come before
    // a producer takes these slots again.
    mConsumed.store(consumed + count, std::memory_order_release);
}

} // namespace core
