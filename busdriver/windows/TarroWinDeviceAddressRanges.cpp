// Host address ranges: allocation with its poll, release, and the two write
// handlers that feed what the unit wrote to the core.
#include "busdriver/windows/TarroWinDevice.h"

#include "busdriver/core/BusQuadlet.h"
#include "busdriver/windows/BusRequest.h"
#include "busdriver/windows/DriverPoolTag.h"
#include "busdriver/windows/HostAddressRange.h"

#include "platform/ieee1394/AddressRangeRecords.h"
#include "platform/ieee1394/RequestBlock.h"
#include "platform/kernel/Kernel.h"
#include "platform/kernel/Mdl.h"
#include "platform/kernel/Pool.h"
#include "platform/kernel/Timing.h"
#include "platform/kernel/Wait.h"

#include <cstddef>
#include <cstring>

namespace windows {

namespace {

// The kernel delay takes a count of 100 ns units, and a negative value makes the wait relative:
// -200,000 × 100 ns is 20 ms.
constexpr int64_t kPollInterval = -200'000; // 20 ms, relative
// The poll loop reads the event kMaxPolls + 1 times but sleeps only kMaxPolls times, so the last
// read comes straight after the last sleep.
constexpr uint32_t kMaxPolls = 1000;         // 20 s in all
constexpr uint32_t kPageBytes = 4096;

void* AllocateNonPaged(kernel::Kernel& kernel, size_t bytes)
{
    return kernel.GetPool().Allocate(kernel::PoolType::NonPaged, bytes, kDriverPoolTag, true);
}

// Room for the ranges the bus driver may return for `length` bytes.
uint32_t ReturnedRangeEntries(uint32_t length) { return (length + kPageBytes - 1) / kPageBytes + 1; }

// The write lies within the receive buffer and fits the core's buffer.
bool WriteFits(kernel::Mdl* mdl, uint32_t offset, uint32_t length, uint32_t coreBytes)
{
    const uint32_t bufferBytes = kernel::MmGetMdlByteCount(mdl);
    // Testing offset first keeps bufferBytes - offset from wrapping. For example, with a 64-byte
    // buffer, offset 60 and length 8, the check 8 <= 4 fails.
    return offset <= bufferBytes && length <= bufferBytes - offset && length <= coreBytes;
}

} // namespace

uint32_t TarroWinDevice::AllocateFWMemorySpace(core::AddressRange& slot, uint32_t flags, uint8_t* purposeBuffer,
                                               uint32_t length, uint32_t& addressHi, uint32_t& addressLo)
{
    // Any nonzero flag value is refused before the outputs are touched. Only failures after this
    // point report address 0.
    if (flags != 0) {
        return core::kResultFailed;
    }
    addressHi = 0;
    addressLo = 0;

    HostAddressRange::Kind kind;
    uint32_t coreBytes;
    // The buffer is matched by pointer identity with the two member buffers, and the chosen
    // buffer's size caps the range length.
    if (purposeBuffer == mMidiReceiveBuffer) {
        kind = HostAddressRange::Kind::Midi;
        coreBytes = sizeof mMidiReceiveBuffer;
    } else if (purposeBuffer == mAsyncStatusBuffer) {
        kind = HostAddressRange::Kind::Status;
        coreBytes = sizeof mAsyncStatusBuffer;
    } else {
        return core::kResultFailed;
    }
    kernel::DeviceObject* lower = GetLowerDevice();
    if (length == 0 || length > coreBytes || lower == nullptr) {
        return core::kResultFailed;
    }
    // A range already in the slot is released first, so reallocating a slot replaces its range
    // rather than leaking it.
    FreeFWMemorySpace(slot);

    HostAddressRange* range = HostAddressRange::Create(mKernel, kind, this, lower, length);
    if (range == nullptr) {
        return core::kResultFailed;
    }
    // The slot is set before filling, so the failure path below can release a partly built range
    // through FreeFWMemorySpace.
    slot = range;
    if (!FillReceiveBuffers(*range) || !RequestRange(*range)) {
        FreeFWMemorySpace(slot);
        return core::kResultFailed;
    }

    // Only the first returned address range is reported to the caller.
    addressHi = range->mAllocation.mAddresses[0].AddressOffsetHigh;
    addressLo = range->mAllocation.mAddresses[0].AddressOffsetLow;
    LogLabelValue("AllocateFWMemorySpace   addressHi              ", addressHi);
    LogLabelValue("AllocateFWMemorySpace   addressLo              ", addressLo);
    return core::kResultOk;
}

bool TarroWinDevice::FillReceiveBuffers(HostAddressRange& range)
{
    // Each pass builds one FIFO element with its own nonpaged buffer of the range's length and an
    // MDL for it. A failed pass frees only its own pieces; elements already handed over stay with
    // the range for FreeFWMemorySpace.
    const uint32_t length = range.BufferLength();
    for (uint32_t i = 0; i < HostAddressRange::kReceiveBuffers; ++i) {
        auto* element = static_cast<ieee1394::AddressFifo*>(AllocateNonPaged(mKernel, sizeof(ieee1394::AddressFifo)));
        void* buffer = AllocateNonPaged(mKernel, length);
        kernel::Mdl* mdl = buffer != nullptr ? kernel::IoAllocateMdl(mKernel, buffer, length, false, false, nullptr)
                                             : nullptr;
        if (element == nullptr || mdl == nullptr) {
            if (mdl != nullptr) {
                kernel::IoFreeMdl(mdl);
            }
            for (void* block : {static_cast<void*>(buffer), static_cast<void*>(element)}) {
                if (block != nullptr) {
                    mKernel.GetPool().Free(block);
                }
            }
            return false;
        }
        // The MDL must describe the nonpaged buffer before the element is handed to the range.
        kernel::MmBuildMdlForNonPagedPool(mdl);
        element->FifoMdl = mdl;
        range.GiveBack(element);
    }
    return true;
}

bool TarroWinDevice::RequestRange(HostAddressRange& range)
{
    // The array gets one entry per started page plus one. For example, 4096 bytes gives 2 entries
    // and 4097 bytes gives 3.
    const uint32_t entries = ReturnedRangeEntries(range.BufferLength());
    range.mAllocation.mAddresses =
        static_cast<ieee1394::AddressRange*>(AllocateNonPaged(mKernel, entries * sizeof(ieee1394::AddressRange)));
    auto* irb = static_cast<ieee1394::Irb*>(AllocateNonPaged(mKernel, sizeof(ieee1394::Irb)));
    kernel::Irp* irp = irb != nullptr ? BuildBusRequest(range.mLowerDevice, *irb, HostAddressRange::AllocationDone, &range)
                                      : nullptr;
    // An address array allocated here is left in the range and freed later by FreeFWMemorySpace
    // through the caller's failure path.
    if (range.mAllocation.mAddresses == nullptr || irp == nullptr) {
        if (irp != nullptr) {
            kernel::IoFreeIrp(irp);
        }
        if (irb != nullptr) {
            mKernel.GetPool().Free(irb);
        }
        return false;
    }

    irb->FunctionNumber = ieee1394::IrbFunction::AllocateAddressRange;
    ieee1394::AllocateAddressRangeRequest& request = irb->u.AllocateAddressRange;
    // No MDL is passed; the range's buffers come from the FIFO list and lock given below.
    request.Mdl = nullptr;
    request.Flags = 0;
    request.Length = range.BufferLength();
    request.MaxSegmentSize = 0;
    request.AccessType = ieee1394::kAccessWrite;
    request.NotificationFlags = ieee1394::kNotifyAfterWrite;
    request.Callback = HostAddressRange::Notification;
    request.Context = &range;
    request.RequiredOffset = {};
    request.FifoListHead = &range.mFifoList;
    request.FifoSpinLock = &range.mFifoLock;
    request.AddressRanges = range.mAllocation.mAddresses;
    // The pointer to the pending request is kept only while the request is outstanding and is
    // cleared once it has ended.
    range.mAllocationRequest = irb;

    // Whatever it returns, the request ends through AllocationDone.
    kernel::IoCallDriver(range.mLowerDevice, irp);
    bool timedOut = true;
    for (uint32_t polls = 0; polls <= kMaxPolls; ++polls) {
        if (kernel::KeReadStateEvent(&range.mAllocationEnded) != 0) {
            timedOut = false;
            break;
        }
        // The last read is not followed by a sleep.
        if (polls < kMaxPolls) {
            kernel::KeDelayExecutionThread(mKernel, &kPollInterval);
        }
    }
    if (timedOut) {
        // Its completion must not outlive the range.
        kernel::IoCancelIrp(irp);
        // This wait has no timeout, so it depends on the cancelled request still ending through
        // AllocationDone.
        kernel::KeWaitForSingleObject(&range.mAllocationEnded, nullptr);
    }
    // The IRP and IRB are freed only after the request is known to have ended.
    kernel::IoFreeIrp(irp);
    mKernel.GetPool().Free(irb);
    range.mAllocationRequest = nullptr;
    // Success needs three things: the event seen before the timeout, a success status, and at
    // least one returned address.
    return !timedOut && kernel::NT_SUCCESS(range.mAllocationStatus) && range.mAllocation.mAddressesReturned != 0;
}

void TarroWinDevice::FreeFWMemorySpace(core::AddressRange& slot)
{
    auto* range = static_cast<HostAddressRange*>(slot);
    // An empty slot is left as it is, so a repeated free does nothing.
    if (range == nullptr) {
        return;
    }
    // A nonzero handle means the bus driver granted the range. The free request goes out before
    // the address array and receive buffers are released.
    if (range->mAllocation.mHandle != 0) {
        ieee1394::Irb irb{};
        irb.FunctionNumber = ieee1394::IrbFunction::FreeAddressRange;
        irb.u.FreeAddressRange.NumberOfAddresses = range->mAllocation.mAddressesReturned;
        irb.u.FreeAddressRange.AddressRanges = range->mAllocation.mAddresses;
        irb.u.FreeAddressRange.AddressRangeHandle = range->mAllocation.mHandle;
        SendBusRequest(range->mLowerDevice, irb);
    }
    if (range->mAllocation.mAddresses != nullptr) {
        mKernel.GetPool().Free(range->mAllocation.mAddresses);
    }
    // Resetting the allocation leaves no handle or address pointer behind in the range.
    range->mAllocation = {};
    // Each element popped from the list owns three blocks: its buffer, its MDL and the element
    // itself.
    while (kernel::SLIST_ENTRY* entry = kernel::ExInterlockedPopEntrySList(&range->mFifoList, &range->mFifoLock)) {
        auto* element = reinterpret_cast<ieee1394::AddressFifo*>(entry);
        // The MDL's virtual address is the nonpaged buffer allocated in FillReceiveBuffers.
        mKernel.GetPool().Free(kernel::MmGetMdlVirtualAddress(element->FifoMdl));
        kernel::IoFreeMdl(element->FifoMdl);
        mKernel.GetPool().Free(element);
    }
    HostAddressRange::Destroy(range);
    slot = nullptr;
}

void TarroWinDevice::OnMidiWrite(kernel::Mdl* mdl, uint32_t offset, uint32_t length, ieee1394::AddressFifo* element)
{
    const uint8_t* source = nullptr;
    // A MIDI write must be whole 8-byte records and must fit both the receive buffer and the
    // core's MIDI buffer.
    if (length % 8 == 0 && WriteFits(mdl, offset, length, sizeof mMidiReceiveBuffer)) {
        source = static_cast<const uint8_t*>(kernel::MmGetSystemAddressForMdlSafe(mdl, kernel::NormalPagePriority));
    }
    if (source != nullptr) {
        // The copy comes before GiveBack below, so the element's buffer is read before it is
        // handed back.
        std::memcpy(mMidiReceiveBuffer, source + offset, length);
    }
    // The element is handed back even when the write is dropped, so the range keeps its buffer.
    if (auto* range = static_cast<HostAddressRange*>(mMidiRange)) {
        range->GiveBack(element);
    }
    if (source == nullptr) {
        // Dropped writes are only counted, so relaxed ordering is enough.
        mDroppedRangeWrites.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    // The record's event word is a bus quadlet; its time stamp is not.
    for (uint32_t record = 0; record < length; record += 8) {
        const uint32_t event = core::LoadBusQuadlet(mMidiReceiveBuffer + record);
        std::memcpy(mMidiReceiveBuffer + record, &event, sizeof event);
    }
    TakeMidiReceived(length);
}

void TarroWinDevice::OnStatusWrite(kernel::Mdl* mdl, uint32_t offset, uint32_t length, ieee1394::AddressFifo* element)
{
    const uint8_t* source = nullptr;
    // Status writes have no record alignment rule, only the size checks.
    if (WriteFits(mdl, offset, length, sizeof mAsyncStatusBuffer)) {
        source = static_cast<const uint8_t*>(kernel::MmGetSystemAddressForMdlSafe(mdl, kernel::NormalPagePriority));
    }
    if (source != nullptr) {
        std::memcpy(mAsyncStatusBuffer, source + offset, length);
    }
    if (auto* range = static_cast<HostAddressRange*>(mStatusRange)) {
        range->GiveBack(element);
    }
    if (source == nullptr) {
        mDroppedRangeWrites.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    TakeAsyncStatusReceived(length);
}

} // namespace windows
