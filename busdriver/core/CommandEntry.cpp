/*
 * Serves one device-control request. The code's command, marked when the caller is 32-bit, runs on
 * the device against the system buffer. The device's result then becomes a status and a reply
 * length.
 */
#include "busdriver/core/CommandEntry.h"

#include "protocol/DeviceCommands.h"

namespace core {

CommandCompletion HandleDeviceControl(TarroBaseDevice& device, uint32_t code, uint8_t* systemBuffer,
                                      uint32_t inLength, uint32_t outLength, bool caller32Bit)
{
    // Any non-buffered code is refused before the device sees it.
    if (!protocol::IsBufferedCode(code)) {
        return {protocol::kStatusInvalidParameter, 0};
    }
    uint32_t command = protocol::CommandOfCode(code);
    // The test reads the command before the 32-bit flag is added, so a 32-bit caller's enable
    // change also takes the mutex.
    const bool enableChange = command == protocol::CmdSetEnableFlags;
    if (caller32Bit) {
        command |= protocol::Cmd32BitFlag;
    }

    uint32_t replyLength = 0;
    if (enableChange) {
        device.LockDeviceMutex();
    }
    const uint32_t result = device.DeviceCommand(command, systemBuffer, inLength, outLength, &replyLength);
    if (enableChange) {
        device.UnlockDeviceMutex();
    }
    // Any failure reports invalid parameter with no reply bytes, whatever replyLength was set to.
    if (result != kResultOk) {
        return {protocol::kStatusInvalidParameter, 0};
    }
    return {protocol::kStatusSuccess, replyLength};
}

} // namespace core
