/*
 * Keeps a per-thread current driver; each scope sets it and restores the one before on exit, so
 * scopes nest.
 */
#include "platform/kernel/DriverScope.h"

namespace kernel {

namespace {
thread_local DriverObject* tCurrentDriver = nullptr;
}

DriverObject* CurrentDriver()
{
    return tCurrentDriver;
}

DriverScope::DriverScope(DriverObject* driver) : mPrevious(tCurrentDriver)
{
    // A null driver leaves the caller's marked driver in place.
    if (driver != nullptr) {
        tCurrentDriver = driver;
    }
}

DriverScope::~DriverScope()
{
    tCurrentDriver = mPrevious;
}

} // namespace kernel
