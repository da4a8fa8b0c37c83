// Construction and destruction.
#include "busdriver/core/TarroBaseDevice.h"

namespace core {

TarroBaseDevice::TarroBaseDevice(DriverContext& driver)
    : mDriver(driver),
      mStoredSettings(protocol::DefaultSettings()),
      mWorkingSettings(protocol::DefaultSettings()),
      mAppliedSettings(protocol::DefaultSettings()),
      mStatus(protocol::InitialStatus())
{
    // The engine's written-register copies and its streaming and armed flags
    // start at all ones (nothing written yet), the surface at layout A; both
    // by their initialisers.
    mStatusChangeCount.fetch_add(1, std::memory_order_acq_rel);
    ResetSurface(SurfaceLayout::A);
}

TarroBaseDevice::~TarroBaseDevice()
{
    // A device destroyed without its unplug must not stay reachable from the
    // other units' walks.
    bool reachable;
    {
        std::lock_guard guard(mDriver.Lock());
        reachable = mDriver.SlotOfLocked(this) != DriverContext::kUnitSlots || mDriver.IsWaitingLocked(this);
    }
    if (reachable) {
        LeaveUnitTable();
    }
    mStatus.mDeviceAlive = 0;
}

} // namespace core
