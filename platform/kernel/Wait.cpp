/*
 * Implements the wait for one dispatcher object. The dispatcher retries a test-and-take under its
 * lock until it succeeds or the deadline passes. The object's WaitStarting and WaitEnded hooks
 * bracket the whole wait.
 */
#include "platform/kernel/Wait.h"

#include "platform/kernel/Dispatcher.h"
#include "platform/kernel/Irql.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Timing.h"

namespace kernel {

NTSTATUS KeWaitForSingleObject(DispatcherObject* object, const int64_t* timeout)
{
    Kernel& kernel = object->GetKernel();
    // A zero time-out only polls the object, so it alone is allowed at DISPATCH_LEVEL.
    if (timeout == nullptr || *timeout != 0) {
        AssertBelowDispatch("KeWaitForSingleObject");
    }
    std::optional<sim::Cycles> deadline;
    if (timeout != nullptr) {
        deadline = DeadlineFor(kernel, *timeout);
    }
    const bool timed = timeout != nullptr;
    object->WaitStarting(timed);
    const bool satisfied = kernel.GetDispatcher().Wait(
        [object] {
            if (!object->Ready()) {
                return false;
            }
            object->Take();
            return true;
        },
        [object] { return object->Ready(); }, deadline);
    object->WaitEnded(timed, satisfied);
    return satisfied ? STATUS_SUCCESS : STATUS_TIMEOUT;
}

} // namespace kernel
