/*
 * Records by thread id which threads are inside the gate, guarded by mLock. Close marks the gate
 * closed, so later Enters fail, and then waits on mLeft until no thread other than the closer is
 * inside.
 */
#include "sim/CallGate.h"

#include <algorithm>

namespace sim {

bool CallGate::Enter()
{
    std::lock_guard guard(mLock);
    if (mClosed) {
        return false;
    }
    // A thread that enters twice, nested, is listed twice, and each Leave removes one entry.
    mInside.push_back(std::this_thread::get_id());
    return true;
}

void CallGate::Leave()
{
    {
        std::lock_guard guard(mLock);
        auto found = std::find(mInside.begin(), mInside.end(), std::this_thread::get_id());
        // A Leave without a matching Enter removes nothing and only notifies.
        if (found != mInside.end()) {
            mInside.erase(found);
        }
    }
    mLeft.notify_all();
}

void CallGate::Close()
{
    std::unique_lock guard(mLock);
    mClosed = true;
    // The closer's own entries are ignored, so a callback that closes its own gate does not wait
    // for itself.
    mLeft.wait(guard, [this] { return !InsideOnOtherThreads(); });
}

bool CallGate::IsClosed() const
{
    std::lock_guard guard(mLock);
    return mClosed;
}

bool CallGate::InsideOnOtherThreads() const
{
    // Called with mLock held.
    const auto self = std::this_thread::get_id();
    return std::any_of(mInside.begin(), mInside.end(), [&](std::thread::id id) { return id != self; });
}

} // namespace sim
