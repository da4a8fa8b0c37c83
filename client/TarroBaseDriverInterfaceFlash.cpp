// The flash steps of a firmware update, through the raw register commands:
// the guard word goes to 0x180 before every opcode. The results of the
// single writes are not looked at; the caller judges a step by the status
// register and by comparing its own CRC with the unit's.
#include "client/TarroBaseDriverInterface.h"

#include "client/Crc16.h"
#include "protocol/UnitRegisters.h"

#include <bit>

namespace client {

void TarroBaseDriverInterface::IssueFlashOpcode(HANDLE handle, uint32_t opcode)
{
    WriteRegister(handle, protocol::kRegFlashGuard, protocol::kFlashGuardWord);
    WriteRegister(handle, protocol::kRegFlashOpcode, opcode);
}

uint32_t TarroBaseDriverInterface::StartFlashErase(HANDLE handle, uint32_t partition)
{
    WriteRegister(handle, protocol::kRegFlashPartition, partition);
    IssueFlashOpcode(handle, protocol::kFlashOpErase);
    return kResultOk;
}

// The block goes to the unit in memory order; its words are folded as this
// host holds them, little-endian, which is how the unit folds the bytes it
// receives (each group of four last byte first).
static_assert(std::endian::native == std::endian::little);

// The rounded-up length must fit the 32 bits the flash buffer and the block
// length register carry.
constexpr uint32_t kLongestFlashBlock = 0xFFFFFFFC;

uint32_t TarroBaseDriverInterface::ProgramFlashBlock(HANDLE handle, const uint32_t* words, uint32_t length, uint16_t* crc)
{
    if (length > kLongestFlashBlock || crc == nullptr || (words == nullptr && length != 0)) {
        return kResultFailed;
    }
    const uint32_t count = length / 4 + (length % 4 != 0 ? 1 : 0);
    for (uint32_t i = 0; i < count; ++i) {
        *crc = UpdateCrc16(words[i], *crc);
    }
    const uint32_t padded = count * 4;
    WriteFlashBuffer(handle, reinterpret_cast<const uint8_t*>(words), padded);
    WriteRegister(handle, protocol::kRegFlashBlockLength, padded);
    IssueFlashOpcode(handle, protocol::kFlashOpProgram);
    return kResultOk;
}

uint32_t TarroBaseDriverInterface::FinishFlashPartition(HANDLE handle)
{
    IssueFlashOpcode(handle, protocol::kFlashOpFinish);
    return kResultOk;
}

// The unit's status of the last step; 0 also when the read failed.
uint32_t TarroBaseDriverInterface::ReadFlashStatus(HANDLE handle)
{
    return ReadRegister(handle, protocol::kRegFlashOpcode);
}

} // namespace client
