#pragma once
// What all units of one driver share: the unit table, the lock that guards
// it, and the display revision. Each device is given its driver's context, so
// several drivers can live side by side (in tests).
//
// The lock is a platform operation: a platform whose spin locks raise the
// caller's priority (the Windows kernel) supplies its own, so that whatever
// may not run under a spin lock is caught there too. The core's own spin
// lock serves where none is supplied.

#include "busdriver/core/SpinLock.h"
#include "busdriver/core/SurfaceEmulator.h"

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
    // The units a bus can hold beyond the table: its 63 node addresses, less
    // the host's and the table's 16.
    static constexpr uint32_t kWaitingUnits = 63 - 1 - kUnitSlots;

    // The lock as std::lock_guard takes it.
    class LockRef {
    public:
        explicit LockRef(DriverContext& driver) : mDriver(driver) {}
        void lock() { mDriver.AcquireDriverLock(); }
        void unlock() { mDriver.ReleaseDriverLock(); }

    private:
        DriverContext& mDriver;
    };

    DriverContext() = default;
    virtual ~DriverContext() = default;
    DriverContext(const DriverContext&) = delete;
    DriverContext& operator=(const DriverContext&) = delete;

    // Guards the table, the selection and every walk across units. Held
    // only for short walks and copies: never across a wait, a registry
    // access, a synchronous bus request or a register pump's kick.
    LockRef& Lock() { return mLockRef; }
    virtual bool LockHeldByThisThread() const { return mLock.HeldByThisThread(); }

    // The table, for holders of the lock only.
    TarroBaseDevice* SlotLocked(uint32_t slot) const { return mSlots[slot]; }
    void SetSlotLocked(uint32_t slot, TarroBaseDevice* device) { mSlots[slot] = device; }
    // The slot that holds `device`, or kUnitSlots.
    uint32_t SlotOfLocked(const TarroBaseDevice* device) const;
    uint32_t OccupiedLocked() const;
    // The unit in the lowest occupied slot, or null.
    TarroBaseDevice* FirstUnitLocked() const;

    // Plugged units that found no slot, in plug order, waiting for one to
    // free. False when the list is full: the unit then runs without a slot
    // for good.
    bool AddWaitingLocked(TarroBaseDevice* device);
    void RemoveWaitingLocked(const TarroBaseDevice* device);
    bool IsWaitingLocked(const TarroBaseDevice* device) const;
    uint32_t WaitingCountLocked() const { return mWaitingCount; }
    TarroBaseDevice* WaitingLocked(uint32_t index) const { return mWaiting[index]; }

    uint32_t DisplayRevision() const { return mDisplayRevision.load(std::memory_order_acquire); }
    uint32_t RaiseDisplayRevision() { return mDisplayRevision.fetch_add(1, std::memory_order_acq_rel) + 1; }

    // The host-variant layer's flag and last select event, for all units.
    HostVariantShared& VariantShared() { return mVariantShared; }

    // Touched only from the scans of units that run a sweep.
    SurfaceSweeps& Sweeps() { return mSweeps; }

protected:
    virtual void AcquireDriverLock() { mLock.lock(); }
    virtual void ReleaseDriverLock() { mLock.unlock(); }

private:
    // The waiting unit's place, or the waiting count when it is not there.
    uint32_t WaitingIndexLocked(const TarroBaseDevice* device) const;

    SpinLock mLock;
    LockRef mLockRef{*this};
    TarroBaseDevice* mSlots[kUnitSlots] = {};
    TarroBaseDevice* mWaiting[kWaitingUnits] = {};
    uint32_t mWaitingCount = 0;
    std::atomic<uint32_t> mDisplayRevision{0};
    SurfaceSweeps mSweeps;
    HostVariantShared mVariantShared;
};

} // namespace core
