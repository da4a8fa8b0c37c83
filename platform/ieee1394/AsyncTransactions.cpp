/*
 * Checks an asynchronous read or write and hands it to the simulated bus. The request finishes
 * later, when the bus answers, with the bus status turned into an NTSTATUS.
 */
#include "platform/ieee1394/AsyncTransactions.h"

namespace ieee1394 {

NTSTATUS StatusOfResponse(sim::BusStatus status)
{
    switch (status) {
    case sim::BusStatus::Complete: return kernel::STATUS_SUCCESS;
    case sim::BusStatus::NoNode: return STATUS_DEVICE_GONE;
    case sim::BusStatus::AddressError: return STATUS_BUS_REQUEST_FAILED;
    }
    // Reached only by a value outside the listed enumerators, which is treated as a failed
    // request.
    return STATUS_BUS_REQUEST_FAILED;
}

NTSTATUS SubmitAsyncTransaction(sim::Bus& bus, const sim::BusNode* unit, const AsyncTransaction& transaction, bool write,
                                const std::shared_ptr<PendingRequest>& request)
{
    const uint32_t length = transaction.NumberOfBytes;
    if (transaction.Mdl == nullptr || length == 0 || length > kMaxAsyncBytes || length > kernel::MmGetMdlByteCount(transaction.Mdl)) {
        return kernel::STATUS_INVALID_PARAMETER;
    }
    // A transaction built for another bus generation is refused before the node is looked up.
    if (transaction.Generation != bus.Generation()) {
        return STATUS_STALE_GENERATION;
    }
    const std::optional<uint16_t> node = bus.NodeNumberOf(unit);
    if (!node) {
        return STATUS_DEVICE_GONE;
    }
    const uint64_t offset = uint64_t(transaction.DestinationAddress.OffsetHigh) << 32 | transaction.DestinationAddress.OffsetLow;
    auto* data = static_cast<uint8_t*>(kernel::MmGetMdlVirtualAddress(transaction.Mdl));
    // The callback holds a copy of the shared request, so the request outlives this call until the
    // bus answers; hence STATUS_PENDING below.
    auto respond = [request](sim::BusStatus status) { request->Complete(StatusOfResponse(status)); };
    if (write) {
        bus.SubmitWrite(*node, offset, data, length, respond);
    } else {
        bus.SubmitRead(*node, offset, data, length, respond);
    }
    return kernel::STATUS_PENDING;
}

} // namespace ieee1394
