#pragma once
// Real threads of user mode that run one at a time on the virtual clock. A
// lock-step thread meets the clock only through the stand-in's waits (a
// message wait, Sleep, a timed wait, a cross-thread send): each wait hands the
// turn back to the driver, which runs the next ready thread, and moves the
// clock only when no thread is ready. Ready threads run in round-robin order
// of their start, so that a run repeats exactly.
//
// The driver is any thread that is not a lock-step thread (a test, the rig):
// Settle, RunFor and RunUntil run the threads and the clock.

#include "sim/VirtualClock.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace win32 {

// Thrown out of a wait of a thread that is being ended; the thread's body
// unwinds. Caught by the lock-step itself.
struct ThreadEnded {};

class LockStep {
public:
    using ThreadId = uint32_t;

    explicit LockStep(sim::VirtualClock& clock) : mClock(clock) {}
    // Ends every thread still waiting, one at a time.
    ~LockStep();
    LockStep(const LockStep&) = delete;
    LockStep& operator=(const LockStep&) = delete;

    sim::VirtualClock& Clock() const { return mClock; }

    // A new real thread that first runs when the driver next settles.
    ThreadId Start(std::string name, std::function<void()> body);

    // On a lock-step thread: hands back the turn until ready() holds or the
    // deadline passes; answers ready(). ready() runs on the driver's thread
    // while no lock-step thread runs, and must not wait.
    bool Wait(const std::function<bool()>& ready, std::optional<sim::Cycles> deadline);

    // Driving. Settle runs ready threads until none is; RunUntil also moves
    // the clock, up to `limit` cycles, until done() holds.
    void Settle();
    bool RunUntil(const std::function<bool()>& done, sim::Cycles limit);
    void RunFor(sim::Cycles cycles) { RunUntil([] { return false; }, cycles); }

    // Ends a thread that is waiting: its wait throws ThreadEnded and it runs
    // to its end now. Nothing for a thread that is done.
    void End(ThreadId id);
    bool Finished(ThreadId id) const;

    // The lock-step of the calling thread; nullptr on other threads.
    static LockStep* Current();
    static ThreadId CurrentId();

private:
    enum class State : uint8_t { Starting, Running, Waiting, Done };
    struct Thread {
        ThreadId id;
        std::string name;
        std::function<void()> body;
        std::thread thread;
        State state = State::Starting;
        bool turn = false;
        std::function<bool()> ready;
        bool timedOut = false;
        bool satisfied = false;
        bool woken = false;
        bool ending = false;
        bool endThrown = false;
        std::optional<sim::VirtualClock::EventId> deadlineEvent;
    };

    void Body(Thread* thread);
    // Under mLock: whether the thread may run now (its wait is over).
    bool Runnable(Thread* thread);
    bool AnyRunnable();
    static constexpr std::chrono::seconds kTurnBound{120};
    void GiveTurn(Thread* thread, std::unique_lock<std::mutex>& guard);
    void Reap();
    Thread* Find(ThreadId id) const;

    sim::VirtualClock& mClock;
    mutable std::mutex mLock;
    std::condition_variable mChanged;
    std::vector<std::unique_ptr<Thread>> mThreads;
    size_t mNext = 0;
    ThreadId mNextId = 1;
};

} // namespace win32
