/*
 * Drives a device-control request through the core's handler the way buffered I/O would. The input
 * is copied into a zeroed buffer of its own, the handler works in that buffer, and the first
 * mInformation bytes become the reply. The reply starts filled with kUntouchedOutput, so bytes the
 * reply did not reach stay recognisable.
 */
#include "tests/core/support/BufferedIoctl.h"

#include "busdriver/core/CommandEntry.h"
#include "platform/kernel/Irql.h"
#include "protocol/DeviceCommands.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace coretest {

IoctlReply SendIoctl(core::TarroBaseDevice& device, uint32_t code, const void* in, uint32_t inLength,
                     uint32_t outLength, bool caller32Bit)
{
    kernel::AssertBelowDispatch("DeviceIoControl");
    // Exactly max(in, out) bytes, so that a driver that writes past them is
    // caught by the sanitizers.
    const uint32_t size = std::max(inLength, outLength);
    // When both lengths are 0 the handler gets a null buffer.
    std::unique_ptr<uint8_t[]> system(size != 0 ? new uint8_t[size] : nullptr);
    if (size != 0) {
        std::memset(system.get(), 0, size);
        if (inLength != 0) {
            std::memcpy(system.get(), in, inLength);
        }
    }
    const core::CommandCompletion completion =
        core::HandleDeviceControl(device, code, system.get(), inLength, outLength, caller32Bit);

    IoctlReply reply{completion.mStatus, completion.mInformation, std::vector<uint8_t>(outLength, kUntouchedOutput)};
    // A count beyond the output length is reported as a verifier failure, and the output keeps its
    // fill bytes. For example, outLength 4 with mInformation 8 copies nothing.
    if (completion.mInformation > outLength) {
        kernel::VerifierFailure("device control reply longer than the caller's output buffer");
        return reply;
    }
    if (completion.mInformation != 0) {
        std::memcpy(reply.mOut.data(), system.get(), completion.mInformation);
    }
    return reply;
}

IoctlReply SendCommand(core::TarroBaseDevice& device, uint32_t command, const void* in, uint32_t inLength,
                       uint32_t outLength)
{
    // Goes through SendIoctl with caller32Bit left at false.
    return SendIoctl(device, protocol::CommandCode(command), in, inLength, outLength);
}

} // namespace coretest
