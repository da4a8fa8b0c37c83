/*
 * Sends each completion by the current mode: run now, scheduled on the virtual clock, queued for
 * draining, handed to a worker thread started on first use, or counted as dropped. Each completion
 * handed to the worker holds the virtual clock until it has run, so time stands while worker work
 * is pending. Stop lets the worker empty its queue and joins it; later hand-offs are dropped.
 */
#include "sim/CompletionDelivery.h"

namespace sim {

CompletionDelivery::~CompletionDelivery()
{
    Stop();
}

void CompletionDelivery::Stop()
{
    // The thread is swapped out under the lock and joined outside it, because the worker needs
    // mLock to finish. A second Stop finds nothing to join.
    std::thread worker;
    {
        std::lock_guard guard(mLock);
        mStopping = true;
        worker.swap(mWorker);
    }
    mWork.notify_all();
    if (worker.joinable()) {
        worker.join();
    }
}

void CompletionDelivery::SetMode(DeliveryMode mode)
{
    std::lock_guard guard(mLock);
    mMode = mode;
}

DeliveryMode CompletionDelivery::Mode() const
{
    std::lock_guard guard(mLock);
    return mMode;
}

void CompletionDelivery::SetLatency(Cycles latency)
{
    std::lock_guard guard(mLock);
    mLatency = latency;
}

void CompletionDelivery::Deliver(Completion completion)
{
    std::unique_lock guard(mLock);
    switch (mMode) {
    case DeliveryMode::Inline:
        // The lock is released before running, so a completion can call back into this object
        // without deadlocking.
        guard.unlock();
        completion();
        return;
    case DeliveryMode::Scheduled: {
        const Cycles latency = mLatency;
        guard.unlock();
        // The latency is read under the lock, but scheduling on the clock happens without it.
        mClock.ScheduleAfter(latency, std::move(completion));
        return;
    }
    case DeliveryMode::Queued:
        mQueued.push_back(std::move(completion));
        return;
    case DeliveryMode::Worker:
        HandToWorker(std::move(completion), guard);
        return;
    case DeliveryMode::WorkerWhenDue: {
        const Cycles latency = mLatency;
        guard.unlock();
        mClock.ScheduleAfter(latency, [this, completion = std::move(completion)]() mutable {
            std::unique_lock due(mLock);
            // When the clock fires, the hand-off takes the lock again. If Stop has run by then,
            // the completion is dropped.
            HandToWorker(std::move(completion), due);
        });
        return;
    }
    case DeliveryMode::Never:
        ++mDropped;
        return;
    }
}

void CompletionDelivery::HandToWorker(Completion completion, std::unique_lock<std::mutex>& guard)
{
    // Once stopping has begun, a hand-off is counted as dropped instead of queued.
    if (mStopping) {
        ++mDropped;
        return;
    }
    if (!mWorker.joinable()) {
        // The worker starts at the first hand-off; modes that never hand off never start a thread.
        mWorker = std::thread([this] { WorkerMain(); });
    }
    // There is one HoldTime per queued completion, matched by the ReleaseTime in WorkerMain after
    // that completion runs.
    mClock.HoldTime();
    mWorkerQueue.push_back(std::move(completion));
    guard.unlock();
    mWork.notify_one();
}

size_t CompletionDelivery::QueuedCount() const
{
    std::lock_guard guard(mLock);
    return mQueued.size();
}

bool CompletionDelivery::DrainOne()
{
    Completion completion;
    {
        std::lock_guard guard(mLock);
        if (mQueued.empty()) {
            return false;
        }
        completion = std::move(mQueued.front());
        mQueued.pop_front();
    }
    completion();
    return true;
}

size_t CompletionDelivery::DrainAll()
{
    size_t count = 0;
    // Completions that drained ones queue are run as well, as long as the mode stays Queued.
    while (DrainOne()) {
        ++count;
    }
    return count;
}

size_t CompletionDelivery::DroppedCount() const
{
    std::lock_guard guard(mLock);
    return mDropped;
}

void CompletionDelivery::WaitWorkerIdle()
{
    std::unique_lock guard(mLock);
    // Returns at once when nothing was ever handed off. Otherwise it wakes on the worker's notify
    // after each completion.
    mIdle.wait(guard, [this] { return mWorkerQueue.empty() && !mWorkerBusy; });
}

void CompletionDelivery::WorkerMain()
{
    std::unique_lock guard(mLock);
    for (;;) {
        mWork.wait(guard, [this] { return mStopping || !mWorkerQueue.empty(); });
        // Wakes only when stopping or when work is queued. While stopping, queued completions
        // still run, and the thread ends only once the queue is empty.
        if (mWorkerQueue.empty()) {
            return; // stopping with nothing left
        }
        Completion completion = std::move(mWorkerQueue.front());
        mWorkerQueue.pop_front();
        mWorkerBusy = true;
        guard.unlock();
        completion();
        // The completion is destroyed before ReleaseTime, so whatever it captured is gone before
        // the clock may move on.
        completion = nullptr;
        mClock.ReleaseTime();
        guard.lock();
        // The busy flag is cleared under the lock before waking WaitWorkerIdle.
        mWorkerBusy = false;
        mIdle.notify_all();
    }
}

} // namespace sim
