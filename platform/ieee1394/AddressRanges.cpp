/*
 * Opens ranges on the simulated host node and routes each node write to OnWrite with the range's
 * copy of its allocation request. Allocate fills the request with the placed range and a handle,
 * which Free later takes. Handles map to host range ids under mLock. OnWrite takes no lock and
 * moves receive buffers only through the driver's interlocked FIFO list.
 */
#include "platform/ieee1394/AddressRanges.h"

#include "platform/kernel/DriverScope.h"
#include "platform/kernel/Irql.h"

#include <cstring>
#include <memory>
#include <vector>

namespace ieee1394 {

AddressRanges::~AddressRanges()
{
    for (const auto& [handle, id] : mRanges) {
        mHost.CloseRange(id);
    }
}

NTSTATUS AddressRanges::Allocate(AllocateAddressRangeRequest& request, kernel::DriverObject* driver)
{
    const bool notifies = (request.NotificationFlags & kNotifyAfterWrite) != 0;
    // Buffers come only from the FIFO list, so a request MDL is refused. Length must fit the
    // 16-bit AddressLength: for example, 0x10000 is refused and 0xFFFF accepted.
    if (request.Mdl != nullptr || request.FifoListHead == nullptr || request.FifoSpinLock == nullptr ||
        request.AddressRanges == nullptr || request.Length == 0 || request.Length > UINT16_MAX || request.AccessType == 0 ||
        (notifies && request.Callback == nullptr)) {
        return kernel::STATUS_INVALID_PARAMETER;
    }
    const Address1394& required = request.RequiredOffset;
    std::optional<uint64_t> offset;
    // A zero RequiredOffset leaves placement to the host. Otherwise the two halves join: for
    // example, 0xFFFF and 0xF0000400 give 0xFFFFF0000400.
    if (required.OffsetHigh != 0 || required.OffsetLow != 0) {
        offset = uint64_t(required.OffsetHigh) << 32 | required.OffsetLow;
    }
    // The write routine owns the shared Range, so the copied settings live as long as the host
    // keeps the routine.
    auto range = std::make_shared<Range>(Range{request, driver, 0, 0});
    const std::optional<sim::HostNode::RangeId> id = mHost.OpenRange(
        offset, request.Length, [this, range](uint64_t at, const uint8_t* data, size_t length) { return OnWrite(*range, at, data, length); });
    if (!id) {
        return kernel::STATUS_INSUFFICIENT_RESOURCES;
    }
    const uint64_t placed = *mHost.RangeOffset(*id);
    // The placed offset splits into its high 16 and low 32 bits: for example, 0x000100002000 gives
    // 0x0001 and 0x00002000.
    request.AddressRanges[0] = AddressRange{uint16_t(placed >> 32), uint16_t(request.Length), uint32_t(placed)};
    request.AddressesReturned = 1;
    std::lock_guard guard(mLock);
    const BusHandle handle = mNextHandle++;
    mRanges.emplace(handle, *id);
    request.AddressRangeHandle = handle;
    return kernel::STATUS_SUCCESS;
}

NTSTATUS AddressRanges::Free(const FreeAddressRangeRequest& request)
{
    sim::HostNode::RangeId id;
    {
        std::lock_guard guard(mLock);
        auto found = mRanges.find(request.AddressRangeHandle);
        if (found == mRanges.end()) {
            return kernel::STATUS_INVALID_PARAMETER;
        }
        id = found->second;
        mRanges.erase(found);
    }
    // The handle was erased under the lock first, so a second Free of it fails; the closing and
    // the waiting happen outside the lock.
    mHost.CloseRange(id); // waits out a routine of the range running on another thread
    return kernel::STATUS_SUCCESS;
}

size_t AddressRanges::Count() const
{
    std::lock_guard guard(mLock);
    return mRanges.size();
}

sim::BusStatus AddressRanges::OnWrite(const Range& range, uint64_t offset, const uint8_t* data, size_t length)
{
    const AllocateAddressRangeRequest& settings = range.settings;
    if ((settings.AccessType & kAccessWrite) == 0) {
        return sim::BusStatus::AddressError;
    }
    auto* fifo = reinterpret_cast<AddressFifo*>(kernel::ExInterlockedPopEntrySList(settings.FifoListHead, settings.FifoSpinLock));
    if (fifo == nullptr) {
        ++mWithoutBuffer;
        return sim::BusStatus::AddressError;
    }
    // The buffer is the driver's: never write past what its MDL describes.
    kernel::Mdl* mdl = fifo->FifoMdl;
    // On refusal the buffer goes back on the list untouched, so a failed write costs the driver no
    // buffer.
    if (mdl == nullptr || offset + length > kernel::MmGetMdlByteCount(mdl)) {
        kernel::ExInterlockedPushEntrySList(settings.FifoListHead, &fifo->FifoList, settings.FifoSpinLock);
        return sim::BusStatus::AddressError;
    }
    std::memcpy(static_cast<uint8_t*>(kernel::MmGetMdlVirtualAddress(mdl)) + offset, data, length);
    if ((settings.NotificationFlags & kNotifyAfterWrite) == 0) {
        // Nobody is told, so nobody would give the buffer back.
        kernel::ExInterlockedPushEntrySList(settings.FifoListHead, &fifo->FifoList, settings.FifoSpinLock);
        return sim::BusStatus::Complete;
    }
    AddressNotification notification{};
    notification.Mdl = mdl;
    notification.Offset = uint32_t(offset);
    notification.Length = uint32_t(length);
    notification.NotificationKind = kNotifyAfterWrite;
    notification.Context = settings.Context;
    notification.Fifo = fifo;
    // The driver's routine runs at dispatch level inside the range's driver scope, and both scopes
    // end when this returns. From then on the routine owns the buffer until it pushes it back.
    kernel::IrqlScope dispatch(kernel::Irql::Dispatch);
    kernel::DriverScope scope(range.driver);
    settings.Callback(&notification);
    return sim::BusStatus::Complete;
}

} // namespace ieee1394
