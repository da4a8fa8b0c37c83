#pragma once
// The device-control entry of a unit: what the functional device's handler
// does with a request once the I/O manager has put it in the request's system
// buffer (max(in, out) bytes, input first). The Windows layer calls it; so do
// the core's tests.

#include "busdriver/core/TarroBaseDevice.h"
#include "protocol/NtStatus.h"

#include <cstdint>

namespace core {

struct CommandCompletion {
    protocol::NtStatus mStatus;
    uint32_t mInformation; // reply bytes in the system buffer
};

// Only buffered codes are served: a reply written into the system buffer of
// any other method could overrun the caller's smaller one. A user-mode enable
// change takes the device mutex, as the driver's own do.
CommandCompletion HandleDeviceControl(TarroBaseDevice& device, uint32_t code, uint8_t* systemBuffer,
                                      uint32_t inLength, uint32_t outLength, bool caller32Bit);

} // namespace core
