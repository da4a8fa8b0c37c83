#pragma once
// The kernel's dispatcher: one lock over the state of every waitable object,
// and the wait loop that meets the virtual clock.

#include "sim/VirtualClock.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>

namespace kernel {

class DispatcherObject;

class Dispatcher {
public:
    explicit Dispatcher(sim::VirtualClock& clock) : mClock(clock) {}

    // Waits until `take` succeeds (it runs under the dispatcher lock and may
    // change the object) or the deadline passes. `ready` is the same test
    // without the change, used while the clock runs. Returns whether `take` ran.
    bool Wait(const std::function<bool()>& take, const std::function<bool()>& ready, std::optional<sim::Cycles> deadline);

    // Changes to waitable state are made under this lock, then Signal().
    std::recursive_mutex& Lock() { return mLock; }
    void Signal();
    // Sleeps of Wait that ended by their poll, with no signal meanwhile.
    uint64_t PollTimeouts()
    {
        std::lock_guard guard(mLock);
        return mPollTimeouts;
    }

private:
    sim::VirtualClock& mClock;
    std::recursive_mutex mLock;
    std::condition_variable_any mChanged;
    uint64_t mSignals = 0;
    uint64_t mPollTimeouts = 0;
};

} // namespace kernel
