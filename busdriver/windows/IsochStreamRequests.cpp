// The requests of an isochronous stream resource: request items from the
// resource's lookaside list, each with its own I/O request, sent to the
// lower device with a completion routine. The end of every attach is
// reported exactly once: the list's flags decide who reports it (the failed
// attach, the detach that follows the list's end, or an explicit detach).
#include "busdriver/windows/IsochStreamResource.h"

#include "busdriver/windows/BusRequest.h"

#include "platform/ieee1394/IsochDescriptor.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Irp.h"
#include "platform/kernel/Irql.h"
#include "platform/kernel/Pool.h"

#include <new>
#include <optional>

namespace windows {

using kernel::NTSTATUS;

namespace {

// Pool tag of the request items' lookaside list.
constexpr kernel::PoolTag kRequestItemTag = kernel::PoolTagOf("New ");

// A sender may wait only below DISPATCH_LEVEL.
bool MayWait() { return kernel::CurrentIrql() < kernel::Irql::Dispatch; }

} // namespace

// The flag keeps a second call from initializing the list again. DeleteRequestItems clears the
// flag before deleting, so TakeItem stops handing out items first.
void IsochStreamResource::InitializeRequestItems()
{
    if (!mRequestItemsReady) {
        kernel::ExInitializeNPagedLookasideList(mKernel, &mRequestItems, nullptr, nullptr, 0, kRequestItemBytes,
                                                kRequestItemTag, kRequestItemDepth);
        mRequestItemsReady = true;
    }
}

void IsochStreamResource::DeleteRequestItems()
{
    if (mRequestItemsReady) {
        mRequestItemsReady = false;
        kernel::ExDeleteNPagedLookasideList(&mRequestItems);
    }
}

// Returns null when the list is not set up, there is no lower device, the list gives no block, or
// the I/O request cannot be built. In the last case, the item is destroyed and its block returned.
// The item is its own completion context, and RequestDone reaches the resource and list through
// it.
IsochRequestItem* IsochStreamResource::TakeItem(IsochRequestItem::Kind kind, IsochList* list)
{
    if (!mRequestItemsReady || mLowerDevice == nullptr) {
        return nullptr;
    }
    void* block = kernel::ExAllocateFromNPagedLookasideList(&mRequestItems);
    if (block == nullptr) {
        return nullptr;
    }
    auto* item = new (block) IsochRequestItem{};
    item->mIrp = BuildBusRequest(mLowerDevice, item->mIrb, &IsochStreamResource::RequestDone, item);
    if (item->mIrp == nullptr) {
        item->~IsochRequestItem();
        kernel::ExFreeToNPagedLookasideList(&mRequestItems, block);
        return nullptr;
    }
    item->mResource = this;
    item->mList = list;
    item->mKind = kind;
    return item;
}

NTSTATUS IsochStreamResource::Send(IsochRequestItem* item, bool wait)
{
    // For a waited send, a notification event and result on this stack are registered in the item.
    // RequestDone writes the status and sets the event only after freeing the item.
    std::optional<kernel::Event> done;
    NTSTATUS result = kernel::STATUS_PENDING;
    if (wait) {
        done.emplace(mKernel, kernel::NotificationEvent, false);
        item->mDone = &*done;
        item->mResult = &result;
    }
    // The item may be gone once the call returns.
    const NTSTATUS status = kernel::IoCallDriver(mLowerDevice, item->mIrp);
    if (!wait) {
        return status;
    }
    // If the call did not pend, the completion has already run and result holds its status. A send
    // that does not wait returns the IoCallDriver status instead.
    if (status == kernel::STATUS_PENDING) {
        kernel::KeWaitForSingleObject(&*done, nullptr);
    }
    return result;
}

// Frees the I/O request at once and acts on the item's kind. It writes the waiter's result, frees
// the item, and sets the waiter's event last. STATUS_MORE_PROCESSING_REQUIRED keeps the I/O
// manager from touching the freed request.
NTSTATUS IsochStreamResource::RequestDone(kernel::DeviceObject*, kernel::Irp* irp, void* context)
{
    auto* item = static_cast<IsochRequestItem*>(context);
    IsochStreamResource& self = *item->mResource;
    const NTSTATUS status = irp->IoStatus.Status;
    kernel::IoFreeIrp(irp);

    switch (item->mKind) {
    case IsochRequestItem::Kind::Attach:
        // A failed attach never ran, so mAtBus goes back to its value before the attach and the
        // end is reported here. After a successful attach, the end comes from ListEnded or a
        // detach.
        if (!kernel::NT_SUCCESS(status)) {
            item->mList->mAtBus = item->mWasAtBus;
            self.ReportEnd(*item->mList, status);
        }
        break;
    case IsochRequestItem::Kind::Detach:
        // A failed detach found nothing to detach: the bus holds no list.
        self.ReportEnd(*item->mList, item->mListStatus);
        break;
    case IsochRequestItem::Kind::Listen:
    case IsochRequestItem::Kind::Talk: self.OnStartCompleted(status); break;
    case IsochRequestItem::Kind::Stop: self.OnStopCompleted(status); break;
    }

    if (item->mResult != nullptr) {
        *item->mResult = status;
    }
    // done is read before the item's block goes back to the lookaside list.
    kernel::Event* done = item->mDone;
    item->~IsochRequestItem();
    kernel::ExFreeToNPagedLookasideList(&self.mRequestItems, item);
    if (done != nullptr) {
        kernel::KeSetEvent(done, 0, false);
    }
    return kernel::STATUS_MORE_PROCESSING_REQUIRED;
}

// The exchange lets only the first of the competing paths report each attach's end; AttachBuffers
// arms it again.
void IsochStreamResource::ReportEnd(IsochList& list, NTSTATUS status)
{
    if (list.mEndOwed.exchange(false)) {
        OnListComplete(status, list);
    }
}

NTSTATUS IsochStreamResource::AttachBuffers(IsochList& list)
{
    // mAtBus is set before the request so that ListEnded and DetachBuffers see the list as
    // attached; its old value is kept to restore on failure. mEndOwed is set so that even a
    // refused attach reports its end once. For example, a count of 0 or above 412 reports
    // STATUS_INVALID_PARAMETER, and a valid count with no item reports
    // STATUS_INSUFFICIENT_RESOURCES.
    const bool wasAtBus = list.mAtBus.exchange(true);
    list.mEndOwed = true;
    const uint32_t count = list.mDescriptorCount;
    IsochRequestItem* item = nullptr;
    NTSTATUS refused = kernel::STATUS_INVALID_PARAMETER;
    if (list.mDescriptors != nullptr && count != 0 && count <= kDescriptorsPerList) {
        item = TakeItem(IsochRequestItem::Kind::Attach, &list);
        refused = kernel::STATUS_INSUFFICIENT_RESOURCES;
    }
    if (item == nullptr) {
        list.mAtBus = wasAtBus;
        ReportEnd(list, refused);
        return refused;
    }

    // Only the last descriptor carries the callback, with the resource and the list as its two
    // contexts, so ListEnded runs when the list's final packet is done.
    ieee1394::IsochDescriptor& last = list.mDescriptors[count - 1];
    last.Callback = &IsochStreamResource::ListEnded;
    last.Context1 = this;
    last.Context2 = &list;

    item->mWasAtBus = wasAtBus;
    item->mIrb.FunctionNumber = ieee1394::IrbFunction::IsochAttachBuffers;
    item->mIrb.u.IsochAttachBuffers = {mResourceHandle.mHandle, count, list.mDescriptors};
    return Send(item, false);
}

// The last descriptor's routine: the list has ended (completed, or cancelled
// by a detach). A completed list is detached before its end is reported, so
// that whatever the report attaches again finds it free.
void IsochStreamResource::ListEnded(void* resource, void* list)
{
    auto& self = *static_cast<IsochStreamResource*>(resource);
    auto& ended = *static_cast<IsochList*>(list);
    const NTSTATUS status = ended.mDescriptors[ended.mDescriptorCount - 1].Status;
    // Only one caller flips mAtBus from true to false. A false value here means DetachBuffers
    // already owns the detach; a true one makes this routine its owner.
    if (!ended.mAtBus.exchange(false)) {
        self.ReportEnd(ended, status); // a detach is under way
        return;
    }
    IsochRequestItem* item = self.TakeItem(IsochRequestItem::Kind::Detach, &ended);
    if (item == nullptr) {
        // With no item, the list stays marked attached and its end is reported with the list's
        // status.
        ended.mAtBus = true;
        self.ReportEnd(ended, status);
        return;
    }
    item->mListStatus = status;
    item->mIrb.FunctionNumber = ieee1394::IrbFunction::IsochDetachBuffers;
    item->mIrb.u.IsochDetachBuffers = {self.mResourceHandle.mHandle, ended.mDescriptorCount, ended.mDescriptors};
    self.Send(item, false);
}

NTSTATUS IsochStreamResource::DetachBuffers(IsochList& list)
{
    // A list that is not attached, or whose detach ListEnded already owns, gives success with
    // nothing sent.
    if (!list.mAtBus.exchange(false)) {
        return kernel::STATUS_SUCCESS;
    }
    IsochRequestItem* item = TakeItem(IsochRequestItem::Kind::Detach, &list);
    if (item == nullptr) {
        list.mAtBus = true;
        return kernel::STATUS_INSUFFICIENT_RESOURCES;
    }
    item->mListStatus = kernel::STATUS_CANCELLED;
    item->mIrb.FunctionNumber = ieee1394::IrbFunction::IsochDetachBuffers;
    item->mIrb.u.IsochDetachBuffers = {mResourceHandle.mHandle, list.mDescriptorCount, list.mDescriptors};
    // The sender waits for the detach only below DISPATCH_LEVEL; otherwise the IoCallDriver status
    // is returned.
    return Send(item, MayWait());
}

void IsochStreamResource::DetachAll()
{
    // Both halves are detached, A then B, and their statuses are not returned.
    DetachBuffers(mListA);
    DetachBuffers(mListB);
}

NTSTATUS IsochStreamResource::SendControl(IsochRequestItem::Kind kind, ieee1394::IrbFunction function,
                                          uint32_t startCycleTime)
{
    // A zero handle means no resource is held; no item is taken and no completion is reported.
    if (mResourceHandle.mHandle == 0) {
        return kernel::STATUS_INVALID_HANDLE;
    }
    IsochRequestItem* item = TakeItem(kind, nullptr);
    if (item == nullptr) {
        // A start that cannot be asked for has failed like one refused.
        if (kind != IsochRequestItem::Kind::Stop) {
            // A stop that gets no item does not call OnStopCompleted.
            OnStartCompleted(kernel::STATUS_INSUFFICIENT_RESOURCES);
        }
        return kernel::STATUS_INSUFFICIENT_RESOURCES;
    }
    const ieee1394::IsochControlRequest control{mResourceHandle.mHandle, startCycleTime};
    item->mIrb.FunctionNumber = function;
    switch (function) {
    case ieee1394::IrbFunction::IsochListen: item->mIrb.u.IsochListen = control; break;
    case ieee1394::IrbFunction::IsochTalk: item->mIrb.u.IsochTalk = control; break;
    // Any function other than listen or talk is stored as a stop.
    default: item->mIrb.u.IsochStop = control; break;
    }
    return Send(item, MayWait());
}

NTSTATUS IsochStreamResource::Listen(uint32_t startCycleTime)
{
    return SendControl(IsochRequestItem::Kind::Listen, ieee1394::IrbFunction::IsochListen, startCycleTime);
}

NTSTATUS IsochStreamResource::Talk(uint32_t startCycleTime)
{
    return SendControl(IsochRequestItem::Kind::Talk, ieee1394::IrbFunction::IsochTalk, startCycleTime);
}

NTSTATUS IsochStreamResource::Stop()
{
    // A stop carries a start cycle time of 0.
    return SendControl(IsochRequestItem::Kind::Stop, ieee1394::IrbFunction::IsochStop, 0);
}

} // namespace windows
