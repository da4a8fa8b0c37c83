#pragma once
// One range of the host's 1394 address space that the unit writes into: MIDI
// (4096 bytes) or, for an expansion unit, its status (256 bytes). The bus
// driver lands each write in one of the range's 16 receive buffers, taken
// from the range's list, and tells the range; the range hands the write to
// its device, which gives the buffer back.

#include "platform/ieee1394/AddressRangeRecords.h"
#include "platform/ieee1394/RequestBlock.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/SList.h"
#include "platform/kernel/SpinLock.h"

#include <cstdint>

namespace kernel {
class DeviceObject;
class Irp;
class Kernel;
class Mdl;
} // namespace kernel

namespace windows {

class TarroWinDevice;

class HostAddressRange {
public:
    static constexpr uint32_t kReceiveBuffers = 16;

    enum class Kind : uint32_t { Midi, Status };

    struct Allocation {
        ieee1394::BusHandle mHandle;
        uint32_t mAddressesReturned;
        ieee1394::AddressRange* mAddresses;
    };

    // From non-paged pool (tag "Wdm "); nullptr when refused. Release with
    // Destroy.
    static HostAddressRange* Create(kernel::Kernel& kernel, Kind kind, TarroWinDevice* owner,
                                    kernel::DeviceObject* lower, uint32_t bufferLength);
    static void Destroy(HostAddressRange* range);

    // ---- What the bus driver reports, in this order; the base ignores all ----
    virtual void ReadNotifiedWithRequest(const ieee1394::AddressNotification& notification);
    virtual void ReadNotifiedWithMdl(kernel::Mdl* mdl, uint32_t offset, uint32_t length);
    virtual void WriteNotifiedWithRequest(const ieee1394::AddressNotification& notification);
    virtual void WriteNotifiedWithMdl(kernel::Mdl* mdl, uint32_t offset, uint32_t length,
                                      ieee1394::AddressFifo* element);
    virtual void LockNotifiedWithRequest(const ieee1394::AddressNotification& notification);
    virtual void LockNotifiedWithMdl(kernel::Mdl* mdl, uint32_t offset, uint32_t length);
    virtual void AllocationCompleted(kernel::NTSTATUS status);

    // The routine the bus driver calls for the range; its context is the range.
    static void Notification(ieee1394::AddressNotification* notification);
    // The end of the allocation request; its context is the range.
    static kernel::NTSTATUS AllocationDone(kernel::DeviceObject* device, kernel::Irp* irp, void* context);

    // Gives a receive buffer back to the list the bus driver takes from.
    void GiveBack(ieee1394::AddressFifo* element);
    // Held around a write's copy and its handler, so two writes to the range
    // never interleave in the device's buffer.
    kernel::SpinLock& WriteLock() { return mWriteLock; }

    Kind GetKind() const { return mKind; }
    uint32_t BufferLength() const { return mBufferLength; }

    kernel::Kernel& mKernel;
    kernel::DeviceObject* mLowerDevice;
    TarroWinDevice* mOwner;
    Allocation mAllocation = {};
    kernel::SLIST_HEADER mFifoList;
    kernel::SpinLock mFifoLock;
    // The allocation's request block, while it is with the bus driver.
    ieee1394::Irb* mAllocationRequest = nullptr;
    // Set once the allocation request has ended.
    kernel::Event mAllocationEnded;
    kernel::NTSTATUS mAllocationStatus = kernel::STATUS_PENDING;

protected:
    HostAddressRange(kernel::Kernel& kernel, Kind kind, TarroWinDevice* owner, kernel::DeviceObject* lower,
                     uint32_t bufferLength);
    virtual ~HostAddressRange() = default;

private:
    const Kind mKind;
    const uint32_t mBufferLength;
    kernel::SpinLock mWriteLock;
};

} // namespace windows
