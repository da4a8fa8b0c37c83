#pragma once
// Asynchronous reads and writes to the unit's address space. The bytes go
// as they lie in the MDL's buffer: quadlets on the bus are big-endian, and
// swapping is the driver's business. A request for a generation that a bus
// reset has ended fails with STATUS_STALE_GENERATION and does not reach the
// bus; one to a unit that no longer answers fails with STATUS_DEVICE_GONE.

#include "platform/ieee1394/BusStatus.h"
#include "platform/ieee1394/PendingRequest.h"
#include "platform/ieee1394/RequestBlock.h"
#include "sim/Bus.h"

#include <memory>

namespace ieee1394 {

// The transaction reaches the unit now; its response ends `request` through
// the bus's response delivery. Returns a final status when the request is
// refused, STATUS_PENDING otherwise.
NTSTATUS SubmitAsyncTransaction(sim::Bus& bus, const sim::BusNode* unit, const AsyncTransaction& transaction, bool write,
                                const std::shared_ptr<PendingRequest>& request);

NTSTATUS StatusOfResponse(sim::BusStatus status);

} // namespace ieee1394
