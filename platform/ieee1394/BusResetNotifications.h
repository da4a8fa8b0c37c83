#pragma once
// The drivers' bus-reset routines. After every bus reset each registered
// routine runs once, at DISPATCH_LEVEL, on the thread that reset the bus.
// Registering the same routine and context again replaces the first
// registration (it still runs once a reset). Once deregistration returns, the
// routine does not run again and is not still running on another thread.

#include "platform/ieee1394/RequestBlock.h"
#include "sim/CallGate.h"

#include <memory>
#include <mutex>
#include <vector>

namespace kernel {
class DriverObject;
}

namespace ieee1394 {

class BusResetNotifications {
public:
    void Register(BusResetRoutine routine, void* context, kernel::DriverObject* driver);
    // False when nothing was registered with this routine and context.
    bool Deregister(BusResetRoutine routine, void* context);
    void RunAll();
    size_t Count() const;

private:
    struct Registration {
        BusResetRoutine routine;
        void* context;
        kernel::DriverObject* driver;
        sim::CallGate gate;
    };
    using Registrations = std::vector<std::shared_ptr<Registration>>;
    std::shared_ptr<Registration> TakeLocked(BusResetRoutine routine, void* context);

    mutable std::mutex mLock;
    Registrations mRegistrations;
};

} // namespace ieee1394
