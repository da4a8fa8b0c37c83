#pragma once
// The final statuses the 1394 bus driver gives its requests, besides the
// kernel's generic ones (success, pending, cancelled, invalid parameter,
// insufficient resources). Every final status other than STATUS_SUCCESS is
// a failure.

#include "platform/kernel/Status.h"

namespace ieee1394 {

using kernel::NTSTATUS;

// The unit no longer answers: it left the bus, or its node does not respond.
inline constexpr NTSTATUS STATUS_DEVICE_GONE = NTSTATUS(0xC0120090);
// The request names a bus generation that a reset has ended. Our own value,
// next to the unit-gone one, so that the driver can tell the two apart and
// neither passes for success.
inline constexpr NTSTATUS STATUS_STALE_GENERATION = NTSTATUS(0xC0120091);
// A request the bus driver could not carry out (a node that answered with an
// error, a failure injected by a test).
inline constexpr NTSTATUS STATUS_BUS_REQUEST_FAILED = kernel::STATUS_UNSUCCESSFUL;

} // namespace ieee1394
