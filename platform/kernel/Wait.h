#pragma once
// Objects a thread can wait for (events, mutexes), and the wait itself. Waits
// run on the virtual clock: a wait with a time-out consumes virtual time, and
// a thread that waits while no other thread drives the clock drives it, so
// that the bus events due meanwhile run and can end the wait.

#include "platform/kernel/Status.h"

#include <cstdint>

namespace kernel {

class DispatcherObject;
class Kernel;

// Time-outs in 100 ns units: negative is relative to now, positive is an
// absolute system time (KeQuerySystemTime), 0 only tests the object.
// Returns STATUS_SUCCESS or STATUS_TIMEOUT. Waiting with a non-zero time-out
// at DISPATCH_LEVEL is a verifier failure.
NTSTATUS KeWaitForSingleObject(DispatcherObject* object, const int64_t* timeout);

class DispatcherObject {
public:
    explicit DispatcherObject(Kernel& kernel) : mKernel(kernel) {}
    virtual ~DispatcherObject() = default;
    DispatcherObject(const DispatcherObject&) = delete;
    DispatcherObject& operator=(const DispatcherObject&) = delete;

    Kernel& GetKernel() const { return mKernel; }

protected:
    friend NTSTATUS KeWaitForSingleObject(DispatcherObject* object, const int64_t* timeout);
    // Both run under the kernel's dispatcher lock. Ready: a wait would be
    // satisfied now. Take: satisfy it (consume a synchronization event, own a mutex).
    virtual bool Ready() const = 0;
    virtual void Take() = 0;
    // Around a whole wait, outside the dispatcher lock: what a lock tells a
    // race detector. `timed` waits may end without taking the object.
    virtual void WaitStarting(bool /*timed*/) {}
    virtual void WaitEnded(bool /*timed*/, bool /*taken*/) {}

    Kernel& mKernel;
};

} // namespace kernel
