/*
 * Routes device-control requests. Only buffered codes that carry an ASIO command reach the
 * device's AsioCommand, together with the caller's file. Every other code goes unchanged to the
 * core handler. The result pairs the status with the number of reply bytes.
 */
#include "busdriver/windows/WinCommandEntry.h"

#include "busdriver/windows/TarroWinDevice.h"
#include "platform/kernel/Status.h"
#include "protocol/AsioCommands.h"
#include "protocol/DeviceCommands.h"

namespace windows {

core::CommandCompletion HandleWinDeviceControl(TarroWinDevice& device, kernel::FileObject* file, uint32_t code,
                                               uint8_t* systemBuffer, uint32_t inLength, uint32_t outLength,
                                               bool caller32Bit)
{
    const uint32_t command = protocol::CommandOfCode(code);
    if (!protocol::IsBufferedCode(code) || !protocol::IsAsioCommand(command)) {
        return core::HandleDeviceControl(device, code, systemBuffer, inLength, outLength, caller32Bit);
    }
    uint32_t replyLength = 0;
    // Commands from 32-bit callers carry Cmd32BitFlag, so the device can tell them apart.
    const int32_t status = device.AsioCommand(file, caller32Bit ? command | protocol::Cmd32BitFlag : command,
                                              systemBuffer, inLength, outLength, &replyLength);
    if (!kernel::NT_SUCCESS(status)) {
        // A failed command reports zero reply bytes, whatever replyLength holds.
        return {status, 0};
    }
    return {status, replyLength};
}

} // namespace windows
