// Commands 256-266 of the ASIO driver: their routing, the session rule, and
// the small ones that only read or set the stream's state. Every length is
// checked before the system buffer is read or written.
#include "busdriver/windows/TarroWinDevice.h"

#include "platform/kernel/Process.h"
#include "platform/kernel/Status.h"
#include "protocol/AsioCommands.h"
#include "protocol/DeviceCommands.h"
#include "protocol/ValueCodes.h"

#include <cstring>

namespace windows {

namespace {

constexpr uint32_t kSampleBits = 24;

uint32_t ReadWord(const uint8_t* buffer)
{
    uint32_t word;
    std::memcpy(&word, buffer, sizeof word);
    return word;
}

template <typename Record>
int32_t Reply(uint8_t* buffer, uint32_t outLength, const Record& record, uint32_t* replyLength)
{
    if (buffer == nullptr || outLength < sizeof record) {
        return kernel::STATUS_INVALID_PARAMETER;
    }
    std::memcpy(buffer, &record, sizeof record);
    *replyLength = sizeof record;
    return kernel::STATUS_SUCCESS;
}

bool IsAsioRate(uint32_t hz) { return hz == 44100 || hz == 48000 || hz == 88200 || hz == 96000; }

} // namespace

int32_t TarroWinDevice::AsioCommand(kernel::FileObject* file, uint32_t command, uint8_t* buffer, uint32_t inLength,
                                    uint32_t outLength, uint32_t* replyLength)
{
    *replyLength = 0;
    const bool caller32Bit = (command & protocol::Cmd32BitFlag) != 0;
    const uint32_t n = command & ~protocol::Cmd32BitFlag;
    switch (n) {
    case protocol::CmdAsioStart:
    case protocol::CmdAsioStop:
    case protocol::CmdAsioCreateBuffers:
    case protocol::CmdAsioDisposeBuffers: {
        // Two processes, or two handles of one, must not build or tear down
        // a session at the same time: the device mutex keeps them apart.
        LockDeviceMutex();
        int32_t status = kernel::STATUS_ACCESS_DENIED;
        const bool builds = n == protocol::CmdAsioStart || n == protocol::CmdAsioCreateBuffers;
        if (builds && IsCleanedUp(file)) {
            // The handle closed while this request was on its way: what it
            // would build, no cleanup would ever take down.
            status = kernel::STATUS_DELETE_PENDING;
        } else if (MaySteerSession()) {
            switch (n) {
            case protocol::CmdAsioStart:
                status = CmdAsioStart(file, caller32Bit, buffer, inLength, outLength, replyLength);
                break;
            case protocol::CmdAsioStop: status = CmdAsioStop(); break;
            case protocol::CmdAsioCreateBuffers:
                status = CmdAsioCreateBuffers(file, caller32Bit, buffer, inLength, outLength, replyLength);
                break;
            default: status = CmdAsioDisposeBuffers(); break;
            }
        }
        UnlockDeviceMutex();
        return status;
    }
    case protocol::CmdAsioOutputReady:
        return MaySteerSession() ? CmdAsioOutputReady() : kernel::STATUS_ACCESS_DENIED;
    default:
        break;
    }
    switch (n) {
    case protocol::CmdAsioGetInfo: return CmdAsioGetInfo(file, buffer, outLength, replyLength);
    case protocol::CmdAsioClose: return kernel::STATUS_SUCCESS;
    case protocol::CmdAsioSetClockSource: return CmdAsioSetClockSource(buffer, inLength);
    case protocol::CmdAsioGetClockStatus: return CmdAsioGetClockStatus(file, buffer, outLength, replyLength);
    case protocol::CmdAsioSetSampleRate: return CmdAsioSetSampleRate(buffer, inLength);
    case protocol::CmdAsioOutputReady: return CmdAsioOutputReady();
    case protocol::CmdAsioGetConstants: return CmdAsioGetConstants(file, buffer, outLength, replyLength);
    default: return kernel::STATUS_INVALID_PARAMETER;
    }
}

bool TarroWinDevice::MaySteerSession() const
{
    kernel::Process* owner = mSession.mProcess;
    return owner == nullptr || owner == kernel::CurrentProcess();
}

int32_t TarroWinDevice::CmdAsioGetInfo(kernel::FileObject* file, uint8_t* buffer, uint32_t outLength,
                                       uint32_t* replyLength)
{
    const protocol::AsioInfo info = {protocol::kAsioMagic, StreamBufferFrames(), GetInputCount(), GetOutputCount(),
                                     kSampleBits};
    const int32_t status = Reply(buffer, outLength, info, replyLength);
    // Another host probing the driver must not make the live session's next
    // output-ready pack nothing.
    if (kernel::NT_SUCCESS(status) && !mSession.IsOtherThanOwner(file)) {
        mAwaitingFirstOutputReady = true;
    }
    return status;
}

// Only the four clock codes: anything else, like a wrong length, is
// accepted and changes nothing.
int32_t TarroWinDevice::CmdAsioSetClockSource(const uint8_t* buffer, uint32_t inLength)
{
    if (buffer == nullptr || inLength != 4) {
        return kernel::STATUS_SUCCESS;
    }
    const uint32_t clock = ReadWord(buffer);
    if (protocol::IsClockSource(clock)) {
        SetStreamClock(clock);
    }
    return kernel::STATUS_SUCCESS;
}

int32_t TarroWinDevice::CmdAsioSetSampleRate(const uint8_t* buffer, uint32_t inLength)
{
    if (buffer == nullptr || inLength != 4) {
        return kernel::STATUS_SUCCESS;
    }
    const uint32_t hz = ReadWord(buffer);
    if (IsAsioRate(hz)) {
        SetStreamRate(hz);
        SaveSampleRate(hz);
    }
    return kernel::STATUS_SUCCESS;
}

int32_t TarroWinDevice::CmdAsioGetClockStatus(kernel::FileObject* file, uint8_t* buffer, uint32_t outLength,
                                              uint32_t* replyLength)
{
    if (buffer == nullptr || outLength < sizeof(protocol::AsioClockStatus)) {
        return kernel::STATUS_INVALID_PARAMETER;
    }
    NoteSessionFrames();
    // The engine's nominal clock and rate, so that a host sees its own
    // clock and rate commands take effect. A request raised meanwhile is
    // reported, never lost; it is the session's, and only its file takes it.
    const uint8_t request = mSession.IsOtherThanOwner(file) ? 0 : mResetRequest.exchange(0);
    const protocol::AsioClockStatus status = {mStreamClock, mStreamRate, request};
    return Reply(buffer, outLength, status, replyLength);
}

int32_t TarroWinDevice::CmdAsioGetConstants(kernel::FileObject* file, uint8_t* buffer, uint32_t outLength,
                                            uint32_t* replyLength)
{
    const int32_t result = Reply(buffer, outLength, protocol::kAsioConstants, replyLength);
    if (kernel::NT_SUCCESS(result) && !mSession.IsOtherThanOwner(file)) {
        mResetRequest = 0;
    }
    return result;
}

} // namespace windows
