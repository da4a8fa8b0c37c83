#pragma once
// A list of packet slots handed to a host isochronous context: one packet a
// slot. The context asks for a slot only in the cycle its packet moves, so the
// owner may still fill a transmit slot, or read the receive slots already
// written, while the rest of the list is with the bus.

#include <cstddef>
#include <cstdint>

namespace sim {

enum class IsochListStatus {
    Done,      // every packet of the list moved
    Cancelled, // the list was detached before that
};

class IsochPacketList {
public:
    struct Slot {
        uint8_t* data;
        uint32_t length; // receive: the slot's capacity; transmit: the bytes to send
        uint8_t tag;     // transmit only
        uint8_t sy;      // transmit only
    };

    virtual ~IsochPacketList() = default;
    virtual size_t PacketCount() const = 0;
    virtual Slot SlotAt(size_t index) = 0;
    // After the packet of slot `index` moved.
    virtual void OnPacketDone(size_t /*index*/) {}
    // Exactly once per attach: right after the last packet's OnPacketDone, or
    // when the list is detached before that.
    virtual void OnListComplete(IsochListStatus status) = 0;
};

} // namespace sim
