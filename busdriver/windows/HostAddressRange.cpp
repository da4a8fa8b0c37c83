#include "busdriver/windows/HostAddressRange.h"

#include "busdriver/windows/DriverPoolTag.h"
#include "busdriver/windows/TarroWinDevice.h"

#include "platform/kernel/Irp.h"
#include "platform/kernel/Irql.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Pool.h"

#include <new>

namespace windows {

namespace {

// The range as the device has it: each write goes to the device's handler
// for the range's kind, one write at a time; what it queued for the host's
// clients is handed on after the lock, since their notifications must not run
// under a spin lock.
class DeviceAddressRange final : public HostAddressRange {
public:
    using HostAddressRange::HostAddressRange;
    void WriteNotifiedWithMdl(kernel::Mdl* mdl, uint32_t offset, uint32_t length,
                              ieee1394::AddressFifo* element) override
    {
        kernel::Irql old;
        kernel::KeAcquireSpinLock(&WriteLock(), &old);
        if (GetKind() == Kind::Midi) {
            mOwner->OnMidiWrite(mdl, offset, length, element);
        } else {
            mOwner->OnStatusWrite(mdl, offset, length, element);
        }
        kernel::KeReleaseSpinLock(&WriteLock(), old);
        // At dispatch level, where the bus driver's notification runs.
        kernel::IrqlScope dispatch(kernel::Irql::Dispatch);
        mOwner->HandOnReceived();
    }
};

static_assert(sizeof(DeviceAddressRange) == sizeof(HostAddressRange));

} // namespace

HostAddressRange::HostAddressRange(kernel::Kernel& kernel, Kind kind, TarroWinDevice* owner,
                                   kernel::DeviceObject* lower, uint32_t bufferLength)
    : mKernel(kernel),
      mLowerDevice(lower),
      mOwner(owner),
      mAllocationEnded(kernel, kernel::NotificationEvent, false),
      mKind(kind),
      mBufferLength(bufferLength)
{
    kernel::ExInitializeSListHead(&mFifoList);
}

HostAddressRange* HostAddressRange::Create(kernel::Kernel& kernel, Kind kind, TarroWinDevice* owner,
                                           kernel::DeviceObject* lower, uint32_t bufferLength)
{
    void* memory = kernel.GetPool().Allocate(kernel::PoolType::NonPaged, sizeof(HostAddressRange), kDriverPoolTag, true);
    if (memory == nullptr) {
        return nullptr;
    }
    return new (memory) DeviceAddressRange(kernel, kind, owner, lower, bufferLength);
}

void HostAddressRange::Destroy(HostAddressRange* range)
{
    kernel::Kernel& kernel = range->mKernel;
    range->~HostAddressRange();
    kernel.GetPool().Free(range);
}

void HostAddressRange::ReadNotifiedWithRequest(const ieee1394::AddressNotification&) {}
void HostAddressRange::ReadNotifiedWithMdl(kernel::Mdl*, uint32_t, uint32_t) {}
void HostAddressRange::WriteNotifiedWithRequest(const ieee1394::AddressNotification&) {}
void HostAddressRange::WriteNotifiedWithMdl(kernel::Mdl*, uint32_t, uint32_t, ieee1394::AddressFifo* element)
{
    GiveBack(element);
}
void HostAddressRange::LockNotifiedWithRequest(const ieee1394::AddressNotification&) {}
void HostAddressRange::LockNotifiedWithMdl(kernel::Mdl*, uint32_t, uint32_t) {}
void HostAddressRange::AllocationCompleted(kernel::NTSTATUS) {}

void HostAddressRange::GiveBack(ieee1394::AddressFifo* element)
{
    if (element != nullptr) {
        kernel::ExInterlockedPushEntrySList(&mFifoList, &element->FifoList, &mFifoLock);
    }
}

void HostAddressRange::Notification(ieee1394::AddressNotification* notification)
{
    auto* range = static_cast<HostAddressRange*>(notification->Context);
    const uint32_t kind = notification->NotificationKind;
    if (notification->Mdl != nullptr) {
        if (kind == ieee1394::kNotifyAfterWrite) {
            range->WriteNotifiedWithMdl(notification->Mdl, notification->Offset, notification->Length,
                                        notification->Fifo);
            return;
        }
        if (kind == ieee1394::kNotifyAfterRead) {
            range->ReadNotifiedWithMdl(notification->Mdl, notification->Offset, notification->Length);
        } else if (kind == ieee1394::kNotifyAfterLock) {
            range->LockNotifiedWithMdl(notification->Mdl, notification->Offset, notification->Length);
        }
    } else if (kind == ieee1394::kNotifyAfterWrite) {
        range->WriteNotifiedWithRequest(*notification);
    } else if (kind == ieee1394::kNotifyAfterRead) {
        range->ReadNotifiedWithRequest(*notification);
    } else if (kind == ieee1394::kNotifyAfterLock) {
        range->LockNotifiedWithRequest(*notification);
    }
    // A buffer taken for a notification that is not a write through an MDL
    // still goes back, or the range would run dry.
    range->GiveBack(notification->Fifo);
}

kernel::NTSTATUS HostAddressRange::AllocationDone(kernel::DeviceObject*, kernel::Irp* irp, void* context)
{
    auto* range = static_cast<HostAddressRange*>(context);
    const ieee1394::Irb* irb = range->mAllocationRequest;
    const kernel::NTSTATUS status = irp->IoStatus.Status;
    if (kernel::NT_SUCCESS(status)) {
        range->mAllocation.mHandle = irb->u.AllocateAddressRange.AddressRangeHandle;
        range->mAllocation.mAddressesReturned = irb->u.AllocateAddressRange.AddressesReturned;
    }
    range->mAllocationStatus = status;
    range->AllocationCompleted(status);
    // The allocating thread waits for this, then frees the request and its
    // block: a request it cancelled is never touched after it is gone.
    kernel::KeSetEvent(&range->mAllocationEnded, 0, false);
    return kernel::STATUS_MORE_PROCESSING_REQUIRED;
}

} // namespace windows
