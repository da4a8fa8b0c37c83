/*
 * Linear walks over the unit table and the waiting list, all for callers that hold the driver
 * lock. The waiting list stays packed in plug order, so a removal shifts the later entries down
 * one place.
 */
#include "busdriver/core/DriverContext.h"

#include <algorithm>

namespace core {

uint32_t DriverContext::SlotOfLocked(const TarroBaseDevice* device) const
{
    for (uint32_t slot = 0; slot < kUnitSlots; ++slot) {
        // A null device never matches, although empty slots hold null, so null yields kUnitSlots.
        if (device != nullptr && mSlots[slot] == device) {
            return slot;
        }
    }
    return kUnitSlots;
}

uint32_t DriverContext::OccupiedLocked() const
{
    uint32_t count = 0;
    for (TarroBaseDevice* device : mSlots) {
        count += device != nullptr;
    }
    return count;
}

TarroBaseDevice* DriverContext::FirstUnitLocked() const
{
    for (TarroBaseDevice* device : mSlots) {
        if (device != nullptr) {
            return device;
        }
    }
    return nullptr;
}

bool DriverContext::AddWaitingLocked(TarroBaseDevice* device)
{
    // At kWaitingUnits (46) entries the list is full and the device is not added.
    if (mWaitingCount == kWaitingUnits) {
        return false;
    }
    mWaiting[mWaitingCount++] = device;
    return true;
}

void DriverContext::RemoveWaitingLocked(const TarroBaseDevice* device)
{
    const uint32_t index = WaitingIndexLocked(device);
    // An absent device gives the count as its index and leaves the list as it is. Example:
    // removing index 1 of three moves entry 2 to place 1 and clears the freed last place.
    if (index < mWaitingCount) {
        std::copy(mWaiting + index + 1, mWaiting + mWaitingCount, mWaiting + index);
        mWaiting[--mWaitingCount] = nullptr;
    }
}

bool DriverContext::IsWaitingLocked(const TarroBaseDevice* device) const
{
    return WaitingIndexLocked(device) < mWaitingCount;
}

uint32_t DriverContext::WaitingIndexLocked(const TarroBaseDevice* device) const
{
    uint32_t index = 0;
    while (index < mWaitingCount && mWaiting[index] != device) {
        ++index;
    }
    return index;
}

} // namespace core
