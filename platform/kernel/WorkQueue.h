#pragma once
// System work items, on a critical and a delayed queue.
//
// How they run, deterministically: a queued item becomes due at the cycle it
// was queued and is run by the thread that drives the virtual clock, at
// PASSIVE_LEVEL, critical items before delayed ones, each queue in order. The
// driving thread runs them only while it is itself at PASSIVE_LEVEL and holds
// no kernel mutex (as a separate worker thread could); otherwise the items wait
// for the next cycle. A test may also run what is queued with RunPending().

#include "platform/kernel/Pool.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace kernel {

class DeviceObject;
class DriverObject;
class Kernel;

enum WORK_QUEUE_TYPE : uint8_t {
    CriticalWorkQueue = 0,
    DelayedWorkQueue = 1,
};

using WorkerThreadRoutine = void (*)(void* parameter);

// An item in the driver's own memory (ExInitializeWorkItem / ExQueueWorkItem).
struct WORK_QUEUE_ITEM {
    WorkerThreadRoutine WorkerRoutine;
    void* Parameter;
};

inline void ExInitializeWorkItem(WORK_QUEUE_ITEM* item, WorkerThreadRoutine routine, void* parameter)
{
    item->WorkerRoutine = routine;
    item->Parameter = parameter;
}
void ExQueueWorkItem(Kernel& kernel, WORK_QUEUE_ITEM* item, WORK_QUEUE_TYPE queue);

// An item the I/O manager allocates for a device; the device stays
// referenced while the item is queued. Tag "IoWk", charged to the driver.
using IoWorkItemRoutine = void (*)(DeviceObject* device, void* context);
struct IO_WORKITEM;
IO_WORKITEM* IoAllocateWorkItem(DeviceObject* device);
void IoQueueWorkItem(IO_WORKITEM* item, IoWorkItemRoutine routine, WORK_QUEUE_TYPE queue, void* context);
void IoFreeWorkItem(IO_WORKITEM* item);

class WorkQueue {
public:
    explicit WorkQueue(Kernel& kernel) : mKernel(kernel) {}
    ~WorkQueue();
    WorkQueue(const WorkQueue&) = delete;
    WorkQueue& operator=(const WorkQueue&) = delete;

    void Queue(WORK_QUEUE_TYPE queue, DriverObject* driver, std::function<void()> work);
    size_t Pending() const;
    // Runs everything queued, and what it queues, on the calling thread
    // (below DISPATCH_LEVEL). Returns the number of items run.
    size_t RunPending();

private:
    struct Item {
        DriverObject* driver;
        std::function<void()> work;
    };

    void Arm();
    void ScheduleService(uint64_t delay);
    void Service();
    bool TakeNext(Item& item);

    Kernel& mKernel;
    mutable std::mutex mLock;
    std::deque<Item> mCritical;
    std::deque<Item> mDelayed;
    bool mArmed = false;
    uint64_t mServiceEvent = 0;
};

} // namespace kernel
