/*
 * Pushes and pops surface output entries through a fixed ring indexed by two free-running
 * counters, one writer and one reader, and counts each push that finds the ring full.
 */
#include "busdriver/core/SurfaceOutputRing.h"

namespace core {

bool SurfaceOutputRing::Push(const SurfaceOutputEntry& entry)
{
    const uint32_t write = mWrite.load(std::memory_order_relaxed);
    // Unsigned subtraction gives the fill level even after the counters wrap.
    if (write - mRead.load(std::memory_order_acquire) >= kSurfaceOutputEntries) {
        mDropped.fetch_add(1, std::memory_order_acq_rel);
        return false;
    }
    mEntries[write % kSurfaceOutputEntries] = entry;
    mWrite.store(write + 1, std::memory_order_release);
    return true;
}

bool SurfaceOutputRing::Pop(SurfaceOutputEntry& entry)
{
    const uint32_t read = mRead.load(std::memory_order_relaxed);
    if (read == mWrite.load(std::memory_order_acquire)) {
        return false;
    }
    entry = mEntries[read % kSurfaceOutputEntries];
    mRead.store(read + 1, std::memory_order_release);
    return true;
}

} // namespace core
