#pragma once
// The records of host address ranges shared between a driver and the bus
// driver: the receive buffers the driver lends (on the FIFO list it names at
// allocation), the range the bus returns, and what the driver's notification
// routine is told after a node wrote into the range.

#include "platform/kernel/Event.h"
#include "platform/kernel/Mdl.h"
#include "platform/kernel/SList.h"

#include <cstddef>
#include <cstdint>

namespace ieee1394 {

// A receive buffer: on the FIFO list until a write lands in it; the driver
// gives it back to the list when it has taken the bytes out.
struct AddressFifo {
    kernel::SLIST_ENTRY FifoList;
    kernel::Mdl* FifoMdl;
};
static_assert(offsetof(AddressFifo, FifoList) == 0);

// One piece of the host's address space that a range occupies.
struct AddressRange {
    uint16_t AddressOffsetHigh;
    uint16_t AddressLength;
    uint32_t AddressOffsetLow;
};
static_assert(sizeof(AddressRange) == 8);
static_assert(offsetof(AddressRange, AddressOffsetLow) == 4);

// After a node wrote into a range: the bytes are in the receive buffer at
// Offset (the write's offset from the range's start), Length of them. Writes
// always come with a buffer, so the request-packet fields stay empty.
struct AddressNotification {
    kernel::Mdl* Mdl;
    uint32_t Offset;
    uint32_t Length;
    uint32_t NotificationKind; // kNotifyAfterWrite
    void* Context;             // as given at allocation
    AddressFifo* Fifo;         // the receive buffer that holds the bytes
    void* RequestPacket;
    kernel::Mdl* ResponseMdl;
    void** ResponsePacket;
    uint32_t* ResponseLength;
    kernel::Event** ResponseEvent;
};

} // namespace ieee1394
