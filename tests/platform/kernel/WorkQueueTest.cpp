/*
 * Tests of the simulated kernel's work queue, driven by a virtual clock. Each test sets up
 * WORK_QUEUE_ITEMs whose routine, WriteNote, appends a mark to the fixture's mOrder and records
 * the IRQL it ran at. The tests then check when the queued items run: on a clock tick, only after
 * a held mutex is released, inside a passive delay, or through an explicit RunPending. They also
 * check the order of the marks and the IRQL each routine saw.
 */
#include "platform/kernel/Irql.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Mutex.h"
#include "platform/kernel/Timing.h"
#include "platform/kernel/WorkQueue.h"
#include "tests/platform/kernel/TestStack.h"

#include <gtest/gtest.h>

#include <string>

using namespace kernel;

namespace {

class WorkQueueTest : public ::testing::Test {
protected:
    sim::VirtualClock mClock;
    // mKernel is built from mClock, so mClock must stay declared above it: members are initialized
    // in declaration order.
    Kernel mKernel{mClock};
    std::string mOrder;
};

// Every test starts irql at Dispatch, so reading Passive afterwards proves that the routine
// overwrote it at passive level.
struct QueuedNote {
    std::string* order;
    char mark;
    Irql irql;
};

void WriteNote(void* parameter)
{
    auto* note = static_cast<QueuedNote*>(parameter);
    note->irql = CurrentIrql();
    *note->order += note->mark;
}

} // namespace

TEST_F(WorkQueueTest, ItemsRunAtPassiveWhenTheClockIsDrivenCriticalFirst)
{
    QueuedNote delayed{&mOrder, 'd', Irql::Dispatch}, critical{&mOrder, 'c', Irql::Dispatch};
    WORK_QUEUE_ITEM delayedItem, criticalItem;
    ExInitializeWorkItem(&delayedItem, WriteNote, &delayed);
    ExInitializeWorkItem(&criticalItem, WriteNote, &critical);
    // The callback fires at tick 5, so RunFor(4) leaves it pending and the next RunFor(1) reaches
    // it. "cd" then shows that the critical item ran before the delayed one, although the delayed
    // one was queued first.
    mClock.ScheduleAfter(5, [&] {
        // Queued from a completion at DISPATCH_LEVEL, as a bus-reset routine does.
        IrqlScope dispatch(Irql::Dispatch);
        ExQueueWorkItem(mKernel, &delayedItem, DelayedWorkQueue);
        ExQueueWorkItem(mKernel, &criticalItem, CriticalWorkQueue);
    });
    mClock.RunFor(4);
    EXPECT_EQ(mOrder, "");
    mClock.RunFor(1);
    EXPECT_EQ(mOrder, "cd");
    EXPECT_EQ(critical.irql, Irql::Passive);
    EXPECT_EQ(delayed.irql, Irql::Passive);
}

TEST_F(WorkQueueTest, ItemsWaitWhileTheDrivingThreadHoldsAMutex)
{
    QueuedNote note{&mOrder, 'w', Irql::Dispatch};
    WORK_QUEUE_ITEM item;
    ExInitializeWorkItem(&item, WriteNote, &note);
    Mutex deviceMutex(mKernel, 1);
    // The driving thread takes the mutex before queueing. The 5000 stall runs no items while the
    // mutex is held, and one tick after release lets the item run.
    KeWaitForSingleObject(&deviceMutex, nullptr);
    ExQueueWorkItem(mKernel, &item, CriticalWorkQueue);
    KeStallExecutionProcessor(mKernel, 5000);
    EXPECT_EQ(mOrder, "");
    KeReleaseMutex(&deviceMutex, false);
    mClock.RunFor(1);
    EXPECT_EQ(mOrder, "w");
}

TEST_F(WorkQueueTest, ItemsRunInsideAPassiveWaitLikeAnotherWorker)
{
    QueuedNote note{&mOrder, 'x', Irql::Dispatch};
    WORK_QUEUE_ITEM item;
    ExInitializeWorkItem(&item, WriteNote, &note);
    ExQueueWorkItem(mKernel, &item, DelayedWorkQueue);
    // The delay is given as a negative value, the relative form used by KeDelayExecutionThread.
    // The delayed item runs during that wait, as another worker would run it.
    const int64_t wait = -7'500'000;
    KeDelayExecutionThread(mKernel, &wait);
    EXPECT_EQ(mOrder, "x");
}

TEST_F(WorkQueueTest, DeviceWorkItemKeepsItsDeviceReferencedWhileQueued)
{
    kerneltest::TestStack stack(mKernel);
    // The item is tied to the lower device. Queueing it adds one reference (before + 1), and
    // running it through RunPending, which reports one item run, drops that reference again.
    IO_WORKITEM* item = IoAllocateWorkItem(stack.mLowerDevice);
    ASSERT_NE(item, nullptr);
    const int32_t before = stack.mLowerDevice->ReferenceCount();
    // seen is static because the callback is a captureless lambda, which cannot capture a local.
    // It is reset first so that a value left from an earlier run cannot pass the check.
    static DeviceObject* seen;
    seen = nullptr;
    IoQueueWorkItem(item, [](DeviceObject* device, void*) { seen = device; }, DelayedWorkQueue, nullptr);
    EXPECT_EQ(stack.mLowerDevice->ReferenceCount(), before + 1);
    EXPECT_EQ(mKernel.GetWorkQueue().RunPending(), 1u);
    EXPECT_EQ(seen, stack.mLowerDevice);
    EXPECT_EQ(stack.mLowerDevice->ReferenceCount(), before);
    IoFreeWorkItem(item);
}
