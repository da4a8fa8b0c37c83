/*
 * Keeps two FIFO queues of work closures and runs them from a clock event. Queue appends an item,
 * and Arm schedules a single Service event for the current cycle unless one is already armed.
 * Service drains critical items before delayed ones and picks again after each item, so work
 * queued meanwhile runs in the same pass. Each item runs in the scope of the driver it was queued
 * for. RunPending drains the queues the same way on demand.
 */
#include "platform/kernel/WorkQueue.h"

#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/DriverScope.h"
#include "platform/kernel/Irql.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Mutex.h"

#include <new>

namespace kernel {

namespace {
constexpr PoolTag kWorkItemTag = PoolTagOf("IoWk");
}

struct IO_WORKITEM {
    DeviceObject* device;
};

void ExQueueWorkItem(Kernel& kernel, WORK_QUEUE_ITEM* item, WORK_QUEUE_TYPE queue)
{
    // The item is charged to whichever driver is current when it is queued. The routine and
    // parameter are read only when it runs, so the caller's WORK_QUEUE_ITEM must still exist then.
    kernel.GetWorkQueue().Queue(queue, CurrentDriver(), [item] { item->WorkerRoutine(item->Parameter); });
}

IO_WORKITEM* IoAllocateWorkItem(DeviceObject* device)
{
    DriverScope scope(device->DriverObject);
    void* memory = device->GetKernel().GetPool().AllocateObject(sizeof(IO_WORKITEM), kWorkItemTag);
    if (memory == nullptr) {
        return nullptr;
    }
    return new (memory) IO_WORKITEM{device};
}

void IoQueueWorkItem(IO_WORKITEM* item, IoWorkItemRoutine routine, WORK_QUEUE_TYPE queue, void* context)
{
    DeviceObject* device = item->device;
    // This reference is dropped inside the closure after the routine returns, so the device
    // outlives every queued run.
    ObReferenceObject(device);
    device->GetKernel().GetWorkQueue().Queue(queue, device->DriverObject, [device, routine, context] {
        routine(device, context);
        ObDereferenceObject(device);
    });
}

void IoFreeWorkItem(IO_WORKITEM* item)
{
    item->device->GetKernel().GetPool().Free(item);
}

WorkQueue::~WorkQueue()
{
    std::lock_guard guard(mLock);
    if (mServiceEvent != 0) {
        mKernel.GetClock().Cancel(mServiceEvent);
    }
}

void WorkQueue::ScheduleService(uint64_t delay)
{
    std::lock_guard guard(mLock);
    mServiceEvent = mKernel.GetClock().ScheduleAfter(delay, [this] { Service(); });
}

void WorkQueue::Queue(WORK_QUEUE_TYPE queue, DriverObject* driver, std::function<void()> work)
{
    {
        std::lock_guard guard(mLock);
        (queue == CriticalWorkQueue ? mCritical : mDelayed).push_back(Item{driver, std::move(work)});
    }
    Arm();
}

size_t WorkQueue::Pending() const
{
    std::lock_guard guard(mLock);
    return mCritical.size() + mDelayed.size();
}

void WorkQueue::Arm()
{
    {
        std::lock_guard guard(mLock);
        if (mArmed || (mCritical.empty() && mDelayed.empty())) {
            return;
        }
        mArmed = true;
    }
    ScheduleService(0);
}

bool WorkQueue::TakeNext(Item& item)
{
    std::lock_guard guard(mLock);
    std::deque<Item>& queue = !mCritical.empty() ? mCritical : mDelayed;
    if (queue.empty()) {
        return false;
    }
    item = std::move(queue.front());
    queue.pop_front();
    return true;
}

void WorkQueue::Service()
{
    // Skipped items stay queued and mArmed stays true, so Queue does not re-arm them before this
    // retry.
    if (CurrentIrql() != Irql::Passive || MutexesHeldByCaller() != 0) {
        // This thread cannot stand in for a worker now; look again a cycle later.
        ScheduleService(1);
        return;
    }
    {
        std::lock_guard guard(mLock);
        // Disarmed before the drain, so anything queued from here on arms a new Service event.
        mArmed = false;
        mServiceEvent = 0;
    }
    Item item;
    while (TakeNext(item)) {
        DriverScope scope(item.driver);
        item.work();
    }
}

size_t WorkQueue::RunPending()
{
    AssertBelowDispatch("running work items");
    size_t count = 0;
    Item item;
    while (TakeNext(item)) {
        DriverScope scope(item.driver);
        item.work();
        ++count;
    }
    return count;
}

} // namespace kernel
