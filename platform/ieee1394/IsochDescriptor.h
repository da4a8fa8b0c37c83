#pragma once
// One packet of an isochronous buffer list: the driver fills an array of
// these and attaches it to a resource. The bus reads Length, Tag and Synch of
// a transmit descriptor, and its bytes, in the cycle its packet goes out; a
// receive descriptor's buffer gets the time-stamp word, the packet header
// word and the payload in the cycle its packet arrives (sim/IsochReceiveContext.h).

#include "platform/kernel/Mdl.h"
#include "platform/kernel/Status.h"

#include <cstddef>
#include <cstdint>

namespace ieee1394 {

// Runs at DISPATCH_LEVEL when the descriptor's packet has moved, or when its
// list is detached before that (then only for the list's last descriptor).
// The descriptor's Status tells which.
using IsochDescriptorRoutine = void (*)(void* context1, void* context2);

struct IsochDescriptor {
    uint32_t Flags;            // the driver's; the bus stamps every received packet whatever they say
    uint32_t Length;           // receive: the buffer's room; transmit: the bytes to send
    kernel::Mdl* Mdl;          // the packet's buffer, at least Length bytes
    uint32_t MaxBytesPerFrame;
    uint32_t Synch;            // the sy field of a transmitted packet (0-15)
    uint32_t Tag;              // the tag of a transmitted packet (0-3)
    uint32_t CycleTime;        // the driver's to keep (a list's planned start); the bus does not read it
    kernel::NTSTATUS Status;   // written by the bus before the routine runs
    IsochDescriptorRoutine Callback;
    void* Context1;
    void* Context2;
};
static_assert(sizeof(IsochDescriptor) == 64);
static_assert(offsetof(IsochDescriptor, Mdl) == 8);
static_assert(offsetof(IsochDescriptor, CycleTime) == 28);
static_assert(offsetof(IsochDescriptor, Callback) == 40);
static_assert(offsetof(IsochDescriptor, Context2) == 56);

} // namespace ieee1394
