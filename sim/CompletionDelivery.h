#pragma once
// How an asynchronous completion reaches its caller: inside the call that
// started it, later on the virtual clock, held until a test drains it, from a
// worker thread (to expose races; at once or when due on the clock), or never
// (a request the bus loses).

#include "sim/VirtualClock.h"

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace sim {

enum class DeliveryMode {
    Inline,    // run before Deliver returns
    Scheduled, // run on the virtual clock after the latency
    Queued,    // held until DrainOne / DrainAll
    Worker,    // run on a worker thread of its own, the clock standing meanwhile
    // Handed to the worker on the clock after the latency: virtual time runs
    // as with Scheduled, the completion races the other threads as on a
    // multiprocessor.
    WorkerWhenDue,
    Never,     // dropped; counted
};

class CompletionDelivery {
public:
    using Completion = std::function<void()>;

    explicit CompletionDelivery(VirtualClock& clock) : mClock(clock) {}
    ~CompletionDelivery();
    CompletionDelivery(const CompletionDelivery&) = delete;
    CompletionDelivery& operator=(const CompletionDelivery&) = delete;

    void SetMode(DeliveryMode mode);
    DeliveryMode Mode() const;
    void SetLatency(Cycles latency);

    void Deliver(Completion completion);

    size_t QueuedCount() const;
    bool DrainOne();
    size_t DrainAll();
    size_t DroppedCount() const;
    // Blocks until the worker thread has run everything handed to it.
    void WaitWorkerIdle();
    // Runs what the worker holds, then ends it; later worker deliveries are
    // dropped. What owns the completions' targets stops this before they go.
    void Stop();

private:
    void HandToWorker(Completion completion, std::unique_lock<std::mutex>& guard);
    void WorkerMain();

    VirtualClock& mClock;
    mutable std::mutex mLock;
    std::condition_variable mWork;
    std::condition_variable mIdle;
    DeliveryMode mMode = DeliveryMode::Inline;
    Cycles mLatency = 0;
    std::deque<Completion> mQueued;
    std::deque<Completion> mWorkerQueue;
    size_t mDropped = 0;
    bool mWorkerBusy = false;
    bool mStopping = false;
    std::thread mWorker;
};

} // namespace sim
