#pragma once
// The core's driver context with the lock a kernel would give it: taking it
// raises the thread to DISPATCH_LEVEL, so the test platform's checks catch a
// wait, a registry access or a synchronous bus request made under it.

#include "busdriver/core/DriverContext.h"
#include "platform/kernel/Irql.h"

namespace coretest {

class TestDriverContext : public core::DriverContext {
protected:
    void AcquireDriverLock() override
    {
        const kernel::Irql previous = kernel::RaiseIrql(kernel::Irql::Dispatch);
        core::DriverContext::AcquireDriverLock();
        mPrevious = previous;
    }
    void ReleaseDriverLock() override
    {
        const kernel::Irql previous = mPrevious;
        core::DriverContext::ReleaseDriverLock();
        kernel::LowerIrql(previous);
    }

private:
    // Written only by the holder.
    kernel::Irql mPrevious = kernel::Irql::Passive;
};

} // namespace coretest
