#include "platform/kernel/Dispatcher.h"

#include <chrono>

namespace kernel {

bool Dispatcher::Wait(const std::function<bool()>& take, const std::function<bool()>& ready, std::optional<sim::Cycles> deadline)
{
    const auto readyLocked = [&] {
        std::lock_guard guard(mLock);
        return ready();
    };
    for (;;) {
        // The signal count is read before the test, so that a signal after
        // the test ends the sleep below at once instead of at its poll.
        uint64_t seen;
        {
            std::lock_guard guard(mLock);
            seen = mSignals;
            if (take()) {
                return true;
            }
        }
        if (deadline && mClock.Now() >= *deadline) {
            return false;
        }
        std::optional<sim::Cycles> until = deadline;
        if (!until) {
            until = mClock.NextEventTime();
        }
        if (until) {
            mClock.AwaitUntil(*until, readyLocked);
            continue;
        }
        // Nothing is scheduled on the clock: only another thread can end this
        // wait, by a signal or by scheduling something.
        std::unique_lock guard(mLock);
        if (!mChanged.wait_for(guard, std::chrono::milliseconds(5), [&] { return mSignals != seen; })) {
            ++mPollTimeouts;
        }
    }
}

void Dispatcher::Signal()
{
    {
        std::lock_guard guard(mLock);
        ++mSignals;
    }
    mChanged.notify_all();
    mClock.Notify();
}

} // namespace kernel
