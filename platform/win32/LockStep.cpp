/*
 * Runs real threads one turn at a time under a single driver. Start queues a thread in the
 * Starting state; Settle picks runnable threads in round-robin order and gives each a turn in
 * GiveTurn; a thread hands its turn back only by waiting in Wait or by finishing in Body. RunUntil
 * alternates Settle with moving the clock until a thread becomes runnable. All per-thread flags
 * are read and written under mLock.
 */
#include "platform/win32/LockStep.h"

#include <cstdio>
#include <cstdlib>

namespace win32 {

namespace {
thread_local LockStep* tLockStep = nullptr;
thread_local LockStep::ThreadId tThreadId = 0;

void Refuse(const char* call)
{
    // Driving calls from a lock-step thread would wait for a turn that thread itself holds, so the
    // process aborts with the call's name instead.
    std::fprintf(stderr, "lock-step: %s called on a lock-step thread (only the driver drives)\n", call);
    std::abort();
}
} // namespace

LockStep* LockStep::Current()
{
    return tLockStep;
}

LockStep::ThreadId LockStep::CurrentId()
{
    return tThreadId;
}

LockStep::~LockStep()
{
    // End does not remove a thread from mThreads, so indexing by position stays valid throughout.
    // Reap then joins every thread that is done.
    for (size_t i = 0; i < mThreads.size(); ++i) {
        End(mThreads[i]->id);
    }
    Reap();
}

LockStep::ThreadId LockStep::Start(std::string name, std::function<void()> body)
{
    auto thread = std::make_unique<Thread>();
    Thread* raw = thread.get();
    {
        std::lock_guard guard(mLock);
        raw->id = mNextId++;
        raw->name = std::move(name);
        raw->body = std::move(body);
        mThreads.push_back(std::move(thread));
    }
    // The thread is started outside mLock. It blocks in Body until it is given a turn, and the
    // Starting state makes it runnable at the next Settle.
    raw->thread = std::thread([this, raw] { Body(raw); });
    return raw->id;
}

void LockStep::Body(Thread* thread)
{
    tLockStep = this;
    tThreadId = thread->id;
    {
        std::unique_lock guard(mLock);
        mChanged.wait(guard, [thread] { return thread->turn; });
    }
    // A thread ended before its first turn never runs its body.
    if (!thread->ending) {
        try {
            thread->body();
        } catch (const ThreadEnded&) {
        }
    }
    // The body and what it captured are destroyed on this thread before it reports Done.
    thread->body = nullptr;
    {
        std::lock_guard guard(mLock);
        thread->state = State::Done;
        thread->turn = false;
    }
    mChanged.notify_all();
}

bool LockStep::Wait(const std::function<bool()>& ready, std::optional<sim::Cycles> deadline)
{
    Thread* thread = Find(tThreadId);
    if (tLockStep != this || thread == nullptr) {
        std::fprintf(stderr, "lock-step: a wait of another lock-step\n");
        std::abort();
    }
    // When the condition already holds, no turn is handed back and the clock does not move.
    if (ready()) {
        return true;
    }
    // Once a thread is being ended, any wait after the one that threw returns false at once,
    // without handing back the turn.
    if (thread->ending || (deadline && mClock.Now() >= *deadline)) {
        return false;
    }
    thread->ready = ready;
    thread->timedOut = false;
    thread->satisfied = false;
    thread->woken = false;
    if (deadline) {
        // The deadline callback runs on the driver's thread while the clock moves, and Runnable
        // turns timedOut into a wake.
        thread->deadlineEvent = mClock.ScheduleAt(*deadline, [this, thread] {
            std::lock_guard guard(mLock);
            thread->timedOut = true;
        });
    }
    {
        std::unique_lock guard(mLock);
        thread->state = State::Waiting;
        thread->turn = false;
        mChanged.notify_all();
        mChanged.wait(guard, [thread] { return thread->turn; });
    }
    if (thread->deadlineEvent) {
        // The event is cancelled whether it fired or not, so a timer left over from this wait
        // cannot mark a later wait as timed out.
        mClock.Cancel(*thread->deadlineEvent);
        thread->deadlineEvent.reset();
    }
    thread->ready = nullptr;
    if (thread->ending && !thread->endThrown) {
        thread->endThrown = true;
        throw ThreadEnded{};
    }
    // True only when ready() held at the wake. A timeout answers false.
    return thread->satisfied;
}

bool LockStep::Runnable(Thread* thread)
{
    if (thread->state == State::Starting) {
        return true;
    }
    if (thread->state != State::Waiting) {
        return false;
    }
    if (thread->woken) {
        return true;
    }
    // ready() is tested before the timeout, so a wait that is both ready and past its deadline
    // answers true. woken latches the result so that ready() is not run again.
    if (thread->ready && thread->ready()) {
        thread->satisfied = true;
        thread->woken = true;
    } else if (thread->timedOut) {
        thread->woken = true;
    }
    return thread->woken;
}

bool LockStep::AnyRunnable()
{
    std::lock_guard guard(mLock);
    for (auto& thread : mThreads) {
        if (Runnable(thread.get())) {
            return true;
        }
    }
    return false;
}

void LockStep::GiveTurn(Thread* thread, std::unique_lock<std::mutex>& guard)
{
    thread->state = State::Running;
    thread->turn = true;
    mChanged.notify_all();
    // A thread that never comes back to a stand-in would hang the run: a
    // generous wall-time bound names it instead.
    if (!mChanged.wait_for(guard, kTurnBound, [thread] { return !thread->turn; })) {
        std::fprintf(stderr, "lock-step: thread \"%s\" ran %lld s without returning to a stand-in\n", thread->name.c_str(),
                     static_cast<long long>(kTurnBound.count()));
        std::abort();
    }
}

void LockStep::Settle()
{
    if (tLockStep != nullptr) {
        Refuse("Settle");
    }
    for (;;) {
        std::unique_lock guard(mLock);
        Thread* next = nullptr;
        const size_t count = mThreads.size();
        // The scan starts after the last thread that ran. For example, with 3 threads and mNext 2,
        // it checks indexes 2, 0 and 1; if it picks 0, mNext becomes 1. mNext may equal count, and
        // the modulo wraps it.
        for (size_t step = 0; step < count && next == nullptr; ++step) {
            const size_t index = (mNext + step) % count;
            if (Runnable(mThreads[index].get())) {
                next = mThreads[index].get();
                mNext = index + 1;
            }
        }
        if (next == nullptr) {
            break;
        }
        GiveTurn(next, guard);
    }
    Reap();
}

bool LockStep::RunUntil(const std::function<bool()>& done, sim::Cycles limit)
{
    if (tLockStep != nullptr) {
        Refuse("RunUntil");
    }
    // For example, a limit of 1000 at cycle 500 gives a deadline of 1500. Each round, the clock
    // moves only as far as what is left.
    const sim::Cycles deadline = mClock.Now() + limit;
    for (;;) {
        Settle();
        if (done()) {
            return true;
        }
        const sim::Cycles now = mClock.Now();
        if (now >= deadline) {
            return false;
        }
        // The clock stops early as soon as a timer makes some thread runnable, so that thread runs
        // at that cycle and not later.
        mClock.RunUntil([&] { return AnyRunnable() || done(); }, deadline - now);
    }
}

void LockStep::End(ThreadId id)
{
    if (tLockStep != nullptr) {
        Refuse("End");
    }
    std::unique_lock guard(mLock);
    Thread* thread = nullptr;
    for (auto& candidate : mThreads) {
        if (candidate->id == id) {
            thread = candidate.get();
        }
    }
    if (thread == nullptr || thread->state == State::Done) {
        return;
    }
    thread->ending = true;
    // A waiting thread throws ThreadEnded out of its wait, while a Starting thread skips its body.
    // Turns are given until the thread reports Done.
    while (thread->state != State::Done) {
        GiveTurn(thread, guard);
    }
}

bool LockStep::Finished(ThreadId id) const
{
    std::lock_guard guard(mLock);
    Thread* thread = Find(id);
    // An id that is unknown, whether never started or already reaped, counts as finished.
    return thread == nullptr || thread->state == State::Done;
}

LockStep::Thread* LockStep::Find(ThreadId id) const
{
    for (auto& thread : mThreads) {
        if (thread->id == id) {
            return thread.get();
        }
    }
    return nullptr;
}

void LockStep::Reap()
{
    std::vector<std::unique_ptr<Thread>> done;
    {
        std::lock_guard guard(mLock);
        for (auto it = mThreads.begin(); it != mThreads.end();) {
            if ((*it)->state == State::Done) {
                done.push_back(std::move(*it));
                it = mThreads.erase(it);
            } else {
                ++it;
            }
        }
        // mNext is reset once it runs past the shorter list, so the next scan starts from index 0.
        if (mNext > mThreads.size()) {
            mNext = 0;
        }
    }
    // The joins happen after mLock is released, because a finishing thread still takes mLock in
    // Body before it exits.
    for (auto& thread : done) {
        thread->thread.join();
    }
}

} // namespace win32
