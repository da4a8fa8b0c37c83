#pragma once
// Device commands: buffered I/O control requests on a unit's device interface,
// one buffer carrying request and reply. Command n travels as the code
// 0x222000 + 4 * n (device type 0x22, function 0x800 + n, buffered, any
// access).

#include <cstdint>

namespace protocol {

inline constexpr uint32_t CmdReadLog = 0;
inline constexpr uint32_t CmdGetChangeCount = 1;
inline constexpr uint32_t CmdReadSettings = 2;
inline constexpr uint32_t CmdReadStatus = 3;
inline constexpr uint32_t CmdWriteLog = 4;
inline constexpr uint32_t CmdSetEnableFlags = 5;
inline constexpr uint32_t CmdGetEnableFlags = 6;
inline constexpr uint32_t CmdWriteMidiOutBlock = 7;
inline constexpr uint32_t CmdWriteRegister = 8;
inline constexpr uint32_t CmdReadRegister = 9;
inline constexpr uint32_t CmdWriteFlashBuffer = 10;
inline constexpr uint32_t CmdSetParameter = 11;
inline constexpr uint32_t CmdSetPanelAttached = 12;
inline constexpr uint32_t CmdSetInputMonitor = 13;
inline constexpr uint32_t CmdGetDisplayRevision = 14;
inline constexpr uint32_t CmdReadDisplayText = 15;
inline constexpr uint32_t CmdSetPanelToggle = 16;
inline constexpr uint32_t CmdGetBrioListCount = 17;
inline constexpr uint32_t CmdReadBrioList = 18;
inline constexpr uint32_t CmdSetBrioRecord = 19;
inline constexpr uint32_t CmdSetBrioLed = 20;
inline constexpr uint32_t CmdSwapBrioRecords = 21;
inline constexpr uint32_t CmdMixerRequest = 22;
inline constexpr uint32_t CmdGetOwnDisplayRevision = 23;
inline constexpr uint32_t CmdReadOwnDisplayText = 24;
inline constexpr uint32_t CmdReadDisplayTextW = 25;
inline constexpr uint32_t CmdReadOwnDisplayTextW = 26;

// ORed into the command by the driver when the caller is a 32-bit process.
inline constexpr uint32_t Cmd32BitFlag = 0x2000;

inline constexpr uint32_t kCommandDeviceType = 0x22;
inline constexpr uint32_t kCommandFunctionBase = 0x800;
inline constexpr uint32_t kMethodBuffered = 0;
inline constexpr uint32_t kMethodMask = 3;

constexpr uint32_t CommandCode(uint32_t command)
{
    return kCommandDeviceType << 16 | (kCommandFunctionBase + command) << 2 | kMethodBuffered;
}

// Only the function field counts; a function below 0x800 wraps to a command
// no one serves.
constexpr uint32_t CommandOfCode(uint32_t code) { return ((code >> 2) & 0xFFF) - kCommandFunctionBase; }

constexpr bool IsBufferedCode(uint32_t code) { return (code & kMethodMask) == kMethodBuffered; }

static_assert(CommandCode(0) == 0x222000);
static_assert(CommandCode(CmdReadOwnDisplayTextW) == 0x222000 + 4 * 26);
static_assert(CommandOfCode(CommandCode(CmdSetParameter)) == CmdSetParameter);

} // namespace protocol
