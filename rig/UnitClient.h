#pragma once
// A user-mode program's side of the units, as a client of the bus driver
// sees them: the device paths of the unit interface class, and device
// commands on an open handle. Every call runs inside a win32::UserProcess.

#include "platform/win32/Types.h"

#include <cstdint>
#include <string>
#include <vector>

namespace rig {

// The present units' device paths, in the order enumeration lists them.
std::vector<std::u16string> ListUnitPaths();
win32::HANDLE OpenUnit(const std::u16string& path);

struct CommandReply {
    bool mOk = false;
    uint32_t mLength = 0;
    win32::DWORD mError = 0;
};

// One buffer serves as input and output, as the client library sends them.
CommandReply SendCommand(win32::HANDLE unit, uint32_t command, void* buffer, uint32_t inputLength, uint32_t outputLength);

// A whole record read with a command that takes none; false unless the reply filled it.
template <typename Record>
bool ReadRecord(win32::HANDLE unit, uint32_t command, Record& record)
{
    const CommandReply reply = SendCommand(unit, command, &record, 0, sizeof record);
    return reply.mOk && reply.mLength == sizeof record;
}

} // namespace rig
