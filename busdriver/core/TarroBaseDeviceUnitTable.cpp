// The unit table, the selection and the lookup by serial. Everything here runs
// under the driver lock.
#include "busdriver/core/TarroBaseDevice.h"

#include <cstring>
#include <mutex>

namespace core {

// Takes the driver lock and hands over to SelectUnitLocked; code that already holds the lock calls
// SelectUnitLocked directly.
void TarroBaseDevice::SelectUnit()
{
    std::lock_guard guard(mDriver.Lock());
    SelectUnitLocked();
}

void TarroBaseDevice::SelectUnitLocked()
{
    // A unit outside the table cannot be selected, and must not take the
    // selection from the units that are.
    if (mDriver.SlotOfLocked(this) == DriverContext::kUnitSlots) {
        return;
    }
    // The display revision is raised only when the selection actually moves to this unit, so
    // selecting the unit that is already selected changes no revision and notifies no one.
    if (!mStatus.mSelected) {
        mDriver.RaiseDisplayRevision();
    }
    // One pass sets this unit's flag and clears every other unit's flag, so at most one unit in
    // the table ends up selected. Only units whose flag changes are notified.
    for (uint32_t slot = 0; slot < DriverContext::kUnitSlots; ++slot) {
        TarroBaseDevice* unit = mDriver.SlotLocked(slot);
        if (unit == this) {
            if (!mStatus.mSelected) {
                mStatus.mSelected = 1;
                // Records the revision just raised above as the one at which this unit became
                // selected.
                mUnitDisplayRevision.store(mDriver.DisplayRevision(), std::memory_order_release);
                NotifyStatusChange();
            }
        } else if (unit != nullptr && unit->mStatus.mSelected) {
            unit->mStatus.mSelected = 0;
            unit->NotifyStatusChange();
        }
    }
}

TarroBaseDevice* TarroBaseDevice::GetSelectedUnit()
{
    std::lock_guard guard(mDriver.Lock());
    return GetSelectedUnitLocked();
}

// Returns the unit in the lowest occupied slot whose flag is set. When no unit is selected it
// falls back to this unit, so the result is never null.
TarroBaseDevice* TarroBaseDevice::GetSelectedUnitLocked()
{
    for (uint32_t slot = 0; slot < DriverContext::kUnitSlots; ++slot) {
        TarroBaseDevice* unit = mDriver.SlotLocked(slot);
        if (unit != nullptr && unit->mStatus.mSelected) {
            return unit;
        }
    }
    return this;
}

TarroBaseDevice* TarroBaseDevice::FindUnitBySerial(uint32_t serial)
{
    std::lock_guard guard(mDriver.Lock());
    return FindUnitBySerialLocked(serial);
}

TarroBaseDevice* TarroBaseDevice::FindUnitBySerialLocked(uint32_t serial)
{
    // Slots below kFirstExpansionSlot are never searched, so the units held there are never found
    // by serial. If two units share a serial, the lower slot wins. When no unit matches, the
    // result is null.
    for (uint32_t slot = DriverContext::kFirstExpansionSlot; slot < DriverContext::kUnitSlots; ++slot) {
        TarroBaseDevice* unit = mDriver.SlotLocked(slot);
        if (unit != nullptr && unit->mSerial == serial) {
            return unit;
        }
    }
    return nullptr;
}

void TarroBaseDevice::RemoveFromTableLocked()
{
    // By identity: a second main unit has index 0 too but is not in slot 0.
    const uint32_t slot = mDriver.SlotOfLocked(this);
    if (slot != DriverContext::kUnitSlots) {
        mDriver.SetSlotLocked(slot, nullptr);
    }
    // The flag is cleared even for a unit that was not in the table. No other unit is selected in
    // its place.
    mStatus.mSelected = 0;
}

void TarroBaseDevice::UpdateUnitCountsLocked(bool raiseOthersListCounts)
{
    // Every occupied unit, this one included, gets the same count. Only the other units are
    // notified, and only they have their list change count raised when asked.
    const uint8_t count = uint8_t(mDriver.OccupiedLocked());
    for (uint32_t slot = 0; slot < DriverContext::kUnitSlots; ++slot) {
        TarroBaseDevice* unit = mDriver.SlotLocked(slot);
        if (unit == nullptr) {
            continue;
        }
        unit->mStatus.mUnitCount = count;
        if (unit != this) {
            unit->NotifyStatusChange();
            if (raiseOthersListCounts) {
                unit->mBrioListChangeCount.fetch_add(1, std::memory_order_acq_rel);
            }
        }
    }
}

void TarroBaseDevice::ShareExpansionListLocked()
{
    // Each unit's settings lock guards its copy against its own commands.
    BrioRecord list[protocol::kBrioListEntries];
    {
        // The list is copied out under this unit's own settings lock, and that lock is released
        // before any other unit's lock is taken. So no two settings locks are ever held at once.
        std::lock_guard guard(mSettingsLock);
        std::memcpy(list, mStoredSettings.mBrioRecords, sizeof list);
    }
    for (uint32_t slot = 0; slot < DriverContext::kUnitSlots; ++slot) {
        TarroBaseDevice* unit = mDriver.SlotLocked(slot);
        if (unit != nullptr && unit != this) {
            std::lock_guard guard(unit->mSettingsLock);
            std::memcpy(unit->mStoredSettings.mBrioRecords, list, sizeof list);
        }
    }
}

void TarroBaseDevice::NotifyOthersOfListChangeLocked()
{
    for (uint32_t slot = 0; slot < DriverContext::kUnitSlots; ++slot) {
        TarroBaseDevice* unit = mDriver.SlotLocked(slot);
        if (unit != nullptr && unit != this) {
            // The count is raised before the notification, so a unit reacting to the notification
            // already sees the new count.
            unit->mBrioListChangeCount.fetch_add(1, std::memory_order_acq_rel);
            unit->NotifyStatusChange();
        }
    }
}

} // namespace core
