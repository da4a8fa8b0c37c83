// The writes to one unit: each answers the call's result and looks at no
// reply. The requests go out with an output length of 0, so the driver
// writes nothing back into the caller's bytes.
#include "client/TarroBaseDriverInterface.h"

#include "protocol/DeviceCommands.h"
#include "protocol/RegisterAccess.h"
#include "protocol/UnitRegisters.h"

#include <cstring>

namespace client {

uint32_t TarroBaseDriverInterface::WriteDriverLog(const char* text)
{
    if (text == nullptr) {
        return kResultFailed;
    }
    uint32_t replyLength = 0;
    return SendCommandMain(protocol::CmdWriteLog, const_cast<char*>(text), uint32_t(std::strlen(text) + 1), 0, &replyLength);
}

uint32_t TarroBaseDriverInterface::SetEnableFlagsMain(uint32_t flags)
{
    uint32_t replyLength = 0;
    return SendCommandMain(protocol::CmdSetEnableFlags, &flags, sizeof flags, 0, &replyLength);
}

uint32_t TarroBaseDriverInterface::SetEnableFlags(HANDLE handle, uint32_t flags)
{
    uint32_t replyLength = 0;
    return SendCommand(handle, protocol::CmdSetEnableFlags, &flags, sizeof flags, 0, &replyLength);
}

// The driver refuses a block over its window.
uint32_t TarroBaseDriverInterface::WriteMidiOutBlock(const uint8_t* bytes, uint32_t length)
{
    uint32_t replyLength = 0;
    return SendCommandMain(protocol::CmdWriteMidiOutBlock, const_cast<uint8_t*>(bytes), length, 0, &replyLength);
}

uint32_t TarroBaseDriverInterface::WriteRegister(HANDLE handle, uint32_t offset, uint32_t value)
{
    protocol::RegisterAccess access{offset, value};
    uint32_t replyLength = 0;
    return SendCommand(handle, protocol::CmdWriteRegister, &access, sizeof access, 0, &replyLength);
}

uint32_t TarroBaseDriverInterface::WriteRegisterMain(uint32_t offset, uint32_t value)
{
    protocol::RegisterAccess access{offset, value};
    uint32_t replyLength = 0;
    return SendCommandMain(protocol::CmdWriteRegister, &access, sizeof access, 0, &replyLength);
}

uint32_t TarroBaseDriverInterface::WriteFlashBuffer(HANDLE handle, const uint8_t* bytes, uint32_t length)
{
    uint32_t replyLength = 0;
    return SendCommand(handle, protocol::CmdWriteFlashBuffer, const_cast<uint8_t*>(bytes), length, 0, &replyLength);
}

// The driver puts the word into the unit's status too, so the next poll
// reports it.
uint32_t TarroBaseDriverInterface::WriteMidiMapping(uint32_t word)
{
    return WriteRegisterMain(protocol::kRegMidiMapping, word);
}

} // namespace client
