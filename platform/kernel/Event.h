#pragma once
// Kernel events. A notification event stays signalled until cleared and
// releases every waiter; a synchronization event releases one waiter and
// clears itself. An event can also be an object that user mode holds by handle.

#include "platform/kernel/Object.h"
#include "platform/kernel/Wait.h"

#include <cstdint>
#include <functional>

namespace kernel {

enum EVENT_TYPE : uint8_t {
    NotificationEvent = 0,
    SynchronizationEvent = 1,
};

class Event : public Object, public DispatcherObject {
public:
    Event(Kernel& kernel, EVENT_TYPE type, bool signalled);

    EVENT_TYPE EventType() const { return mEventType; }
    // How often it was set (for tests that count wake-ups).
    uint64_t SetCount() const;
    // Runs inside each KeSetEvent, before the event is signalled: what the
    // setter wrote before setting it is in place (a test's window; empty
    // removes it).
    void ObserveSets(std::function<void()> observer);

private:
    friend int32_t KeSetEvent(Event* event, int32_t increment, bool wait);
    friend void KeClearEvent(Event* event);
    friend int32_t KeResetEvent(Event* event);
    friend int32_t KeReadStateEvent(Event* event);

    bool Ready() const override { return mSignalled; }
    void Take() override;

    const EVENT_TYPE mEventType;
    bool mSignalled;
    uint64_t mSetCount = 0;
    int64_t mSetWallNanos = 0;
    std::function<void()> mOnSet;
};

// Returns the previous state (1 signalled, 0 not). Any IRQL up to DISPATCH_LEVEL.
int32_t KeSetEvent(Event* event, int32_t increment, bool wait);
// For benchmarks: the wall time (steady clock, nanoseconds) of the latest set
// of any event, from which a woken thread measures its wake-up.
int64_t LastEventSetWallNanos();
// For benchmarks: the wall time of the set that the calling thread's latest
// satisfied wait on an event took (0 before any): a woken thread's own
// period, even when later sets of other events came meanwhile.
int64_t TakenEventSetWallNanos();
void KeClearEvent(Event* event);
int32_t KeResetEvent(Event* event);
int32_t KeReadStateEvent(Event* event);

} // namespace kernel
