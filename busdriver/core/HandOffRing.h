#pragma once
// Entries handed from code that holds a lock to one drainer that runs once
// the lock is released, in order. Entries are pushed by one producer at a
// time (the producer's lock keeps it so) and taken only by the drainer, which
// its pump's guard keeps to one thread at a time.

#include <atomic>
#include <bit>
#include <cstdint>

namespace core {

template <class Entry, uint32_t Size>
class HandOffRing {
    // A power of two, so that the free-running indexes wrap with the ring.
    static_assert(std::has_single_bit(Size));

public:
    // False when full: the entry is dropped.
    bool Push(const Entry& entry)
    {
        const uint32_t write = mWrite.load(std::memory_order_relaxed);
        if (write - mRead.load(std::memory_order_acquire) >= Size) {
            mDropped.fetch_add(1, std::memory_order_acq_rel);
            return false;
        }
        mEntries[write % Size] = entry;
        mWrite.store(write + 1, std::memory_order_release);
        return true;
    }

    bool Pop(Entry& entry)
    {
        const uint32_t read = mRead.load(std::memory_order_relaxed);
        if (read == mWrite.load(std::memory_order_acquire)) {
            return false;
        }
        entry = mEntries[read % Size];
        mRead.store(read + 1, std::memory_order_release);
        return true;
    }

    // For the producer: entries it can push now; only the drainer changes it
    // meanwhile, and only upwards.
    uint32_t Room() const { return Size - (mWrite.load(std::memory_order_relaxed) - mRead.load(std::memory_order_acquire)); }
    uint32_t Dropped() const { return mDropped.load(std::memory_order_acquire); }

private:
    Entry mEntries[Size] = {};
    std::atomic<uint32_t> mWrite{0}; // counts up; index modulo the size
    std::atomic<uint32_t> mRead{0};
    std::atomic<uint32_t> mDropped{0};
};

} // namespace core
