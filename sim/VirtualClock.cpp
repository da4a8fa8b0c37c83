#include "sim/VirtualClock.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace sim {

namespace {

constexpr std::chrono::milliseconds kHoldBound{200};

// Under the clock's lock: until nothing is held, or the bound has passed.
void WaitUnheld(std::condition_variable& changed, std::unique_lock<std::mutex>& guard, const uint32_t& holds)
{
    changed.wait_for(guard, kHoldBound, [&holds] { return holds == 0; });
}

} // namespace

VirtualClock::EventId VirtualClock::ScheduleAt(Cycles when, Action action)
{
    std::lock_guard guard(mLock);
    const Cycles now = mNow.load(std::memory_order_relaxed);
    const Key key{when < now ? now : when, mNextSequence++};
    const EventId id = mNextId++;
    mEvents.emplace(key, Entry{id, std::move(action)});
    mKeys.emplace(id, key);
    return id;
}

bool VirtualClock::Cancel(EventId id)
{
    std::lock_guard guard(mLock);
    auto found = mKeys.find(id);
    if (found == mKeys.end()) {
        return false;
    }
    mEvents.erase(found->second);
    mKeys.erase(found);
    return true;
}

bool VirtualClock::TakeNextDue(Cycles deadline, Action& action)
{
    std::unique_lock guard(mLock);
    // What was handed over may still schedule something earlier.
    WaitUnheld(mChanged, guard, mHolds);
    if (mEvents.empty() || mEvents.begin()->first.when > deadline) {
        return false;
    }
    auto first = mEvents.begin();
    const Cycles when = first->first.when;
    action = std::move(first->second.action);
    mKeys.erase(first->second.id);
    mEvents.erase(first);
    guard.unlock();
    AdvanceTo(when);
    return true;
}

bool VirtualClock::AdvanceTo(Cycles when)
{
    if (when <= Now()) {
        return true;
    }
    PaceTo(when);
    bool reached = true;
    {
        std::unique_lock guard(mLock);
        WaitUnheld(mChanged, guard, mHolds);
        // Time never passes an event: one scheduled meanwhile on another
        // thread would otherwise lie in the past, and never run.
        if (!mEvents.empty() && mEvents.begin()->first.when < when) {
            when = std::max(mEvents.begin()->first.when, mNow.load(std::memory_order_relaxed));
            reached = false;
        }
        mNow.store(when, std::memory_order_release);
        ++mChangeCount;
    }
    mChanged.notify_all();
    return reached;
}

void VirtualClock::RunFor(Cycles cycles)
{
    RunUntil([] { return false; }, cycles);
}

bool VirtualClock::RunUntil(const std::function<bool()>& done, Cycles limit)
{
    std::lock_guard driving(mDriving);
    const Cycles deadline = Now() + limit;
    for (;;) {
        if (done()) {
            return true;
        }
        Action action;
        if (!TakeNextDue(deadline, action)) {
            if (AdvanceTo(deadline)) {
                break;
            }
            continue;
        }
        action();
        Notify();
    }
    {
        // What the events handed over has run by the time the drive ends.
        std::unique_lock guard(mLock);
        WaitUnheld(mChanged, guard, mHolds);
    }
    return done();
}

bool VirtualClock::RunNext()
{
    std::lock_guard driving(mDriving);
    Action action;
    if (!TakeNextDue(UINT64_MAX, action)) {
        return false;
    }
    action();
    Notify();
    return true;
}

bool VirtualClock::AwaitUntil(Cycles deadline, const std::function<bool()>& pred)
{
    for (;;) {
        // The change count is read before the test: a change made after the
        // test then ends the sleep below at once instead of at its poll.
        uint64_t seen;
        {
            std::lock_guard guard(mLock);
            seen = mChangeCount;
        }
        if (pred()) {
            return true;
        }
        const Cycles now = Now();
        if (now > deadline) {
            return false;
        }
        // Events due at the deadline run before the wait gives up, so that a
        // wait for something due now does not spin.
        std::unique_lock driving(mDriving, std::try_to_lock);
        if (driving.owns_lock()) {
            return RunUntil(pred, deadline - now);
        }
        if (now == deadline) {
            return false;
        }
        // Another thread drives: sleep until it changes something, then look again.
        std::unique_lock guard(mLock);
        if (!mChanged.wait_for(guard, std::chrono::milliseconds(5), [&] { return mChangeCount != seen; })) {
            ++mPollTimeouts;
        }
    }
}

void VirtualClock::Notify()
{
    {
        std::lock_guard guard(mLock);
        ++mChangeCount;
    }
    mChanged.notify_all();
}

void VirtualClock::HoldTime()
{
    std::lock_guard guard(mLock);
    ++mHolds;
}

void VirtualClock::ReleaseTime()
{
    {
        std::lock_guard guard(mLock);
        --mHolds;
    }
    mChanged.notify_all();
}

size_t VirtualClock::PendingEvents() const
{
    std::lock_guard guard(mLock);
    return mEvents.size();
}

std::optional<Cycles> VirtualClock::NextEventTime() const
{
    std::lock_guard guard(mLock);
    if (mEvents.empty()) {
        return std::nullopt;
    }
    return mEvents.begin()->first.when;
}

static int64_t WallNanos()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

void VirtualClock::SetPacing(double factor)
{
    std::lock_guard guard(mLock);
    mPacing = factor;
    mPaceOriginCycles = mNow.load(std::memory_order_relaxed);
    mPaceOriginNanos = WallNanos();
}

void VirtualClock::PaceTo(Cycles when)
{
    double pacing;
    Cycles originCycles;
    int64_t originNanos;
    {
        std::lock_guard guard(mLock);
        pacing = mPacing;
        originCycles = mPaceOriginCycles;
        originNanos = mPaceOriginNanos;
    }
    if (pacing <= 0 || when <= originCycles) {
        return;
    }
    const double virtualNanos = double(when - originCycles) * double(kNanosecondsPerCycle);
    const int64_t target = originNanos + int64_t(virtualNanos / pacing);
    const int64_t now = WallNanos();
    if (target > now) {
        std::this_thread::sleep_for(std::chrono::nanoseconds(target - now));
    }
}

} // namespace sim
