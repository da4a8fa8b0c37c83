#pragma once
// A device-control request as the I/O manager hands it to the driver with
// buffered I/O: the driver sees a system buffer of its own, exactly
// max(in, out) bytes (none when both are 0), holding the input and zeros after
// it; on completion the reply bytes are copied back into the caller's output
// buffer. The call is made at PASSIVE_LEVEL on the calling thread.

#include "busdriver/core/TarroBaseDevice.h"
#include "protocol/NtStatus.h"

#include <cstdint>
#include <vector>

namespace coretest {

struct IoctlReply {
    protocol::NtStatus mStatus;
    uint32_t mInformation;
    std::vector<uint8_t> mOut; // the caller's output buffer afterwards
};

// Bytes of the caller's output buffer that no reply reached.
inline constexpr uint8_t kUntouchedOutput = 0xEE;

IoctlReply SendIoctl(core::TarroBaseDevice& device, uint32_t code, const void* in, uint32_t inLength,
                     uint32_t outLength, bool caller32Bit = false);

// Command n of a 64-bit caller.
IoctlReply SendCommand(core::TarroBaseDevice& device, uint32_t command, const void* in, uint32_t inLength,
                       uint32_t outLength);

template <typename Request>
IoctlReply SendCommand(core::TarroBaseDevice& device, uint32_t command, const Request& request, uint32_t outLength = 0)
{
    return SendCommand(device, command, &request, sizeof request, outLength);
}

} // namespace coretest
