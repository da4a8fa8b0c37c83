#pragma once
// The one clock of the simulated machine, counted in 1394 bus cycles (125 us).
// Every timer, timed wait and bus event of the simulation runs on it, so a test
// decides how far time moves and the machine stays deterministic.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>

namespace sim {

using Cycles = uint64_t;

inline constexpr Cycles kCyclesPerSecond = 8000;
inline constexpr uint64_t kNanosecondsPerCycle = 125000;

constexpr Cycles CyclesFromMicroseconds(uint64_t us) { return (us * 1000 + kNanosecondsPerCycle - 1) / kNanosecondsPerCycle; }
constexpr Cycles CyclesFromMilliseconds(uint64_t ms) { return CyclesFromMicroseconds(ms * 1000); }

class VirtualClock {
public:
    using Action = std::function<void()>;
    using EventId = uint64_t;

    VirtualClock() = default;
    VirtualClock(const VirtualClock&) = delete;
    VirtualClock& operator=(const VirtualClock&) = delete;

    Cycles Now() const { return mNow.load(std::memory_order_acquire); }

    // Events due at the same cycle run in the order they were scheduled.
    // A time in the past runs at the next step, at the current time.
    EventId ScheduleAt(Cycles when, Action action);
    EventId ScheduleAfter(Cycles delay, Action action) { return ScheduleAt(Now() + delay, std::move(action)); }
    // True when the event was removed before it ran.
    bool Cancel(EventId id);

    // Driving the clock. One thread drives at a time; the driving thread may
    // drive again from inside an event (a stall inside a completion, say).
    void RunFor(Cycles cycles);
    // Runs events until done() holds (checked before each event) or `limit`
    // cycles have passed; returns done().
    bool RunUntil(const std::function<bool()>& done, Cycles limit);
    // Runs the earliest event, moving time to it. False when none is scheduled.
    bool RunNext();

    // A wait on virtual time for code that does not know whether it may drive:
    // when no other thread drives the clock, this thread drives it until pred()
    // holds or the deadline passes; otherwise it blocks until another thread's
    // driving makes pred() true or reaches the deadline. Returns pred().
    bool AwaitUntil(Cycles deadline, const std::function<bool()>& pred);
    // Wakes threads blocked in AwaitUntil so that they test their predicate again.
    void Notify();
    // Sleeps of AwaitUntil that ended by their poll, with nothing changed:
    // a wait that missed a change would show here.
    uint64_t PollTimeouts() const
    {
        std::lock_guard guard(mLock);
        return mPollTimeouts;
    }

    // Work handed to another thread (a completion on the bus's worker) that
    // virtual time waits for, as a real completion's microseconds pass
    // within a cycle: the clock does not move on while any is held, unless
    // it is held longer than a generous wall-time bound (a completion that
    // itself waits on the clock).
    void HoldTime();
    void ReleaseTime();

    size_t PendingEvents() const;
    std::optional<Cycles> NextEventTime() const;

    // Pacing for a person watching the rig: virtual time runs no faster than
    // wall time times `factor`; 0 turns pacing off (the default).
    void SetPacing(double factor);

private:
    struct Key {
        Cycles when;
        uint64_t sequence;
        bool operator<(const Key& other) const { return when != other.when ? when < other.when : sequence < other.sequence; }
    };
    struct Entry {
        EventId id;
        Action action;
    };

    bool TakeNextDue(Cycles deadline, Action& action);
    // False when an event came due before `when`: time stops at it.
    bool AdvanceTo(Cycles when);
    void PaceTo(Cycles when);

    std::atomic<Cycles> mNow{0};
    mutable std::mutex mLock;
    std::condition_variable mChanged;
    std::map<Key, Entry> mEvents;
    std::map<EventId, Key> mKeys;
    uint64_t mNextSequence = 0;
    EventId mNextId = 1;
    uint64_t mChangeCount = 0;
    uint64_t mPollTimeouts = 0;
    uint32_t mHolds = 0;

    std::recursive_mutex mDriving;

    double mPacing = 0;
    Cycles mPaceOriginCycles = 0;
    int64_t mPaceOriginNanos = 0;
};

} // namespace sim
