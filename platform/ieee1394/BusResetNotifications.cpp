/*
 * Keeps the drivers' bus-reset routines in a list guarded by mLock, each entry held by shared
 * pointer so that a reset's snapshot can outlive the entry's removal. Register and Deregister take
 * an entry out under the lock and close its gate after releasing it. RunAll copies the list, then
 * calls each routine through its gate at DISPATCH_LEVEL, inside the scope of the driver that
 * registered it.
 */
#include "platform/ieee1394/BusResetNotifications.h"

#include "platform/kernel/DriverScope.h"
#include "platform/kernel/Irql.h"

#include <algorithm>

namespace ieee1394 {

// The caller holds mLock. An entry matches only when both routine and context match. The entry is
// handed back so that its gate can be closed once the lock is released; nullptr when nothing
// matches.
std::shared_ptr<BusResetNotifications::Registration> BusResetNotifications::TakeLocked(BusResetRoutine routine, void* context)
{
    auto found = std::find_if(mRegistrations.begin(), mRegistrations.end(),
                              [&](const auto& r) { return r->routine == routine && r->context == context; });
    if (found == mRegistrations.end()) {
        return nullptr;
    }
    std::shared_ptr<Registration> taken = *found;
    mRegistrations.erase(found);
    return taken;
}

void BusResetNotifications::Register(BusResetRoutine routine, void* context, kernel::DriverObject* driver)
{
    auto registration = std::make_shared<Registration>();
    registration->routine = routine;
    registration->context = context;
    registration->driver = driver;
    std::shared_ptr<Registration> replaced;
    {
        std::lock_guard guard(mLock);
        replaced = TakeLocked(routine, context);
        mRegistrations.push_back(registration);
    }
    if (replaced) {
        replaced->gate.Close(); // a reset running the old one on another thread ends first
    }
}

bool BusResetNotifications::Deregister(BusResetRoutine routine, void* context)
{
    std::shared_ptr<Registration> taken;
    {
        std::lock_guard guard(mLock);
        taken = TakeLocked(routine, context);
    }
    if (!taken) {
        return false;
    }
    taken->gate.Close();
    return true;
}

void BusResetNotifications::RunAll()
{
    Registrations snapshot;
    {
        std::lock_guard guard(mLock);
        // The routines run on a copy with mLock released, so a routine that registers or
        // deregisters does not block on the lock.
        snapshot = mRegistrations;
    }
    kernel::IrqlScope dispatch(kernel::Irql::Dispatch);
    for (const auto& registration : snapshot) {
        sim::CallGateEntry entry(registration->gate);
        // An entry whose gate a Deregister or a replacing Register has closed since the snapshot
        // is skipped here.
        if (entry) {
            kernel::DriverScope scope(registration->driver);
            registration->routine(registration->context);
        }
    }
}

size_t BusResetNotifications::Count() const
{
    std::lock_guard guard(mLock);
    return mRegistrations.size();
}

} // namespace ieee1394
