#include "busdriver/core/DriverContext.h"

namespace core {

uint32_t DriverContext::SlotOfLocked(const TarroBaseDevice* device) const
{
    for (uint32_t slot = 0; slot < kUnitSlots; ++slot) {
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

} // namespace core
