#pragma once
// The devices whose direct-call interface is published now, by the address
// the interface's key gives for each. The published entry is a plain
// function that any kernel code may call with any address: it answers only
// for these, so a stale or made-up address gets nothing of a device.

#include "protocol/DirectCall.h"

#include <cstdint>

namespace windows {

class DirectCallPublications {
public:
    static constexpr uint32_t kSlots = 32;

    // False when every slot is taken.
    static bool Add(const void* device, protocol::IDirectCallInterface* object);
    static void Remove(const void* device);
    // The object published for `device`; null for any other address, and
    // when the object could not be made.
    static protocol::IDirectCallInterface* InterfaceOf(const void* device);
};

} // namespace windows
