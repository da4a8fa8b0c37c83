#pragma once
// What all units of one driver share: the unit table and the display revision.
// Each device is given its driver's context, so several drivers can live side
// by side (in tests).

#include "busdriver/core/SpinLock.h"

#include <atomic>
#include <cstdint>

namespace core {

class TarroBaseDevice;

// The surface test sweeps run across all units: one counter, LED and ramp set.
struct SurfaceSweeps {
    uint32_t mLedCount = 0;
    uint16_t mLed = 0; // 0..116
    uint32_t mFaderCount = 0;
    uint32_t mRamps[9] = {};
};

class DriverContext {
public:
    static constexpr uint32_t kUnitSlots = 16; // slot 0 the main unit, 1-15 expansion units
    static constexpr uint32_t kFirstExpansionSlot = 1;

    DriverContext() = default;
    DriverContext(const DriverContext&) = delete;
    DriverContext& operator=(const DriverContext&) = delete;

    // Guards the table, the selection and every walk across units.
    SpinLock& Lock() { return mLock; }

    // The table, for holders of the lock only.
    TarroBaseDevice* SlotLocked(uint32_t slot) const { return mSlots[slot]; }
    void SetSlotLocked(uint32_t slot, TarroBaseDevice* device) { mSlots[slot] = device; }
    // The slot that holds `device`, or kUnitSlots.
    uint32_t SlotOfLocked(const TarroBaseDevice* device) const;
    uint32_t OccupiedLocked() const;
    // The unit in the lowest occupied slot, or null.
    TarroBaseDevice* FirstUnitLocked() const;

    uint32_t DisplayRevision() const { return mDisplayRevision.load(std::memory_order_acquire); }
    uint32_t RaiseDisplayRevision() { return mDisplayRevision.fetch_add(1, std::memory_order_acq_rel) + 1; }

    // Touched only from the scans of units that run a sweep.
    SurfaceSweeps& Sweeps() { return mSweeps; }

private:
    SpinLock mLock;
    TarroBaseDevice* mSlots[kUnitSlots] = {};
    std::atomic<uint32_t> mDisplayRevision{0};
    SurfaceSweeps mSweeps;
};

} // namespace core
