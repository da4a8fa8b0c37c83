/*
 * Keeps each event's state under the dispatcher's lock, which every call here takes, and ends each
 * set with Dispatcher::Signal so that sleeping waits test again. Beside the state it records
 * steady-clock stamps for benchmarks: a global one for the latest set of any event, and a
 * per-thread one for the set that the thread's latest taken wait consumed.
 */
#include "platform/kernel/Event.h"

#include "platform/kernel/Dispatcher.h"
#include "platform/kernel/Kernel.h"

#include <atomic>
#include <chrono>

namespace kernel {

Event::Event(Kernel& kernel, EVENT_TYPE type, bool signalled)
    : Object(ObjectType::Event), DispatcherObject(kernel), mEventType(type), mSignalled(signalled)
{
}

uint64_t Event::SetCount() const
{
    std::lock_guard guard(mKernel.GetDispatcher().Lock());
    return mSetCount;
}

namespace {
std::atomic<int64_t> gLastSetWallNanos{0};
thread_local int64_t tTakenSetWallNanos = 0;

int64_t WallNanos()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
} // namespace

// A synchronization event clears here, so the first wait to take it consumes the set and later
// waits keep sleeping; a notification event stays signalled.
void Event::Take()
{
    // On the waiting thread, under the dispatcher's lock.
    tTakenSetWallNanos = mSetWallNanos;
    if (mEventType == SynchronizationEvent) {
        mSignalled = false;
    }
}

void Event::ObserveSets(std::function<void()> observer)
{
    std::lock_guard guard(mKernel.GetDispatcher().Lock());
    mOnSet = std::move(observer);
}

int64_t LastEventSetWallNanos()
{
    return gLastSetWallNanos.load(std::memory_order_acquire);
}

int64_t TakenEventSetWallNanos()
{
    return tTakenSetWallNanos;
}

int32_t KeSetEvent(Event* event, int32_t /*increment*/, bool /*wait*/)
{
    // Taken once before the lock, so the global stamp and this event's own stamp hold the same
    // value.
    const int64_t now = WallNanos();
    gLastSetWallNanos.store(now, std::memory_order_release);
    Dispatcher& dispatcher = event->mKernel.GetDispatcher();
    int32_t previous;
    {
        std::lock_guard guard(dispatcher.Lock());
        event->mSetWallNanos = now;
        if (event->mOnSet) {
            event->mOnSet();
        }
        previous = event->mSignalled ? 1 : 0;
        event->mSignalled = true;
        ++event->mSetCount;
    }
    dispatcher.Signal();
    return previous;
}

void KeClearEvent(Event* event)
{
    std::lock_guard guard(event->mKernel.GetDispatcher().Lock());
    event->mSignalled = false;
}

int32_t KeResetEvent(Event* event)
{
    std::lock_guard guard(event->mKernel.GetDispatcher().Lock());
    const int32_t previous = event->mSignalled ? 1 : 0;
    event->mSignalled = false;
    return previous;
}

int32_t KeReadStateEvent(Event* event)
{
    std::lock_guard guard(event->mKernel.GetDispatcher().Lock());
    return event->mSignalled ? 1 : 0;
}

} // namespace kernel
