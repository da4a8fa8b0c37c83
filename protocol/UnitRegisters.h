#pragma once
// The unit's register map: quadlet registers by offset from the unit's
// register base. On the bus a register's address has the high part 0xFFFF and
// the offset as its low 32 bits; every quadlet travels big-endian.

#include <cstdint>

namespace protocol {

inline constexpr uint32_t kRegisterSpaceHigh = 0xFFFF;

// Identity, read at plug-in.
inline constexpr uint32_t kRegRegisterVersion = 0x000; // upper half 1: an expansion unit
inline constexpr uint32_t kRegFpgaVersion = 0x004;
inline constexpr uint32_t kRegArmVersion = 0x008;
inline constexpr uint32_t kRegHardwareVersion = 0x00C; // byte 2 non-zero: surface layout B

// Configuration ROM, same high part.
inline constexpr uint32_t kRomGuidHigh = 0xF000040C;
inline constexpr uint32_t kRomGuidLow = 0xF0000410; // an expansion unit's serial

// Isochronous streams.
inline constexpr uint32_t kRegRecordIsoChannel = 0x200;   // 0-63
inline constexpr uint32_t kRegRecordIsoSpeed = 0x204;     // 0-2
inline constexpr uint32_t kRegRecordEnable = 0x208;       // 1 on, 0 off
inline constexpr uint32_t kRegPlaybackIsoChannel = 0x20C; // 0-63
inline constexpr uint32_t kRegPlaybackEnable = 0x210;     // 1 on, 0 off
inline constexpr uint32_t kRegInputMask = 0x214;          // bit n: device input channel n
inline constexpr uint32_t kRegOutputMask = 0x218;
inline constexpr uint32_t kRegRateClass = 0x21C;          // 13 up to 50 kHz, 26 above
inline constexpr uint32_t kRegArm = 0x220;                // 1 once the unit streams
inline constexpr uint32_t kRegRateClock = 0x228;          // clock code | rate code
inline constexpr uint32_t kRegControl = 0x22C;            // set/clear control word
inline constexpr uint32_t kRegOverload = 0x230;           // (Q15 gain << 16) | 0x104

// MIDI and status towards the host.
inline constexpr uint32_t kRegMidiEnable = 0x300;
inline constexpr uint32_t kRegMidiAddressHigh = 0x304;   // ((0xFFC0 | local node) << 16) | address high
inline constexpr uint32_t kRegMidiAddressLow = 0x308;
inline constexpr uint32_t kRegStatusEnable = 0x310;      // expansion units
inline constexpr uint32_t kRegStatusAddressHigh = 0x314;
inline constexpr uint32_t kRegStatusAddressLow = 0x318;

// Surface and monitoring.
inline constexpr uint32_t kRegFader = 0x400;        // (position << 16) | fader 0-8
inline constexpr uint32_t kRegLed = 0x404;          // (state << 16) | LED address
inline constexpr uint32_t kRegInputMonitor = 0x408; // the monitor word
inline constexpr uint32_t kRegMidiMapping = 0x410;  // a MidiMapping word

// Flash control.
inline constexpr uint32_t kRegFlashBlockLength = 0x144;
inline constexpr uint32_t kRegFlashGuard = 0x180;
inline constexpr uint32_t kRegFlashPartition = 0x184;
inline constexpr uint32_t kRegFlashOpcode = 0x188; // read back: status
// The guard must be written to 0x180 before each opcode, so that no stray
// write to 0x188 starts a flash step. The values are this system's own
// four-character constants, first character in the most significant byte.
inline constexpr uint32_t kFlashGuardWord = 0x56584B59; // "VXKY"
inline constexpr uint32_t kFlashOpErase = 0x45524153;   // "ERAS"
inline constexpr uint32_t kFlashOpProgram = 0x50524F47; // "PROG"
inline constexpr uint32_t kFlashOpFinish = 0x46494E49;  // "FINI"
static_assert(kFlashGuardWord != 0 && kFlashOpErase != 0 && kFlashOpProgram != 0 && kFlashOpFinish != 0);
static_assert(kFlashGuardWord != kFlashOpErase && kFlashGuardWord != kFlashOpProgram && kFlashGuardWord != kFlashOpFinish &&
              kFlashOpErase != kFlashOpProgram && kFlashOpErase != kFlashOpFinish && kFlashOpProgram != kFlashOpFinish);

// Flash partitions and the status word read back from 0x188. Partition 1
// holds the processor firmware, partition 2 the FPGA configuration; an image
// goes to the unit in blocks of at most the flash window's size.
inline constexpr uint32_t kFlashPartitionFirmware = 1;
inline constexpr uint32_t kFlashPartitionFpga = 2;
inline constexpr uint32_t kFlashFirmwareCapacity = 512 * 1024;
inline constexpr uint32_t kFlashFpgaCapacity = 1024 * 1024;
inline constexpr uint32_t kFlashBlockBytes = 8192;
// 0 for a partition the unit does not have.
constexpr uint32_t FlashPartitionCapacity(uint32_t partition)
{
    return partition == kFlashPartitionFirmware ? kFlashFirmwareCapacity
           : partition == kFlashPartitionFpga   ? kFlashFpgaCapacity
                                                : 0;
}
// Bits 0-7 of the status: the state of the last step; bits 16-31: the unit's
// running CRC over the bytes programmed since the last erase.
inline constexpr uint32_t kFlashStateIdle = 0x00;    // nothing run since power-on
inline constexpr uint32_t kFlashStateBusy = 0x01;    // a step is running
inline constexpr uint32_t kFlashStateDone = 0x0F;    // the last step succeeded
inline constexpr uint32_t kFlashStateRefused = 0xE0; // an opcode that could not run
inline constexpr uint32_t kFlashStateEraseFailed = 0xE1;
inline constexpr uint32_t kFlashStateProgramFailed = 0xE2;
inline constexpr uint32_t kFlashStateFinishFailed = 0xE3;
constexpr uint32_t FlashStatusWord(uint32_t state, uint16_t crc) { return uint32_t(crc) << 16 | (state & 0xFF); }
constexpr uint32_t FlashStatusState(uint32_t status) { return status & 0xFF; }
constexpr uint16_t FlashStatusCrc(uint32_t status) { return uint16_t(status >> 16); }

// Block windows.
inline constexpr uint32_t kMidiOutWindow = 0x4000;
inline constexpr uint32_t kMidiOutWindowBytes = 64;
inline constexpr uint32_t kFlashWindow = 0x8000;
inline constexpr uint32_t kFlashWindowBytes = 8192;
static_assert(kFlashBlockBytes == kFlashWindowBytes);

// The 48-bit bus address of a register or ROM quadlet.
constexpr uint64_t UnitAddress(uint32_t offsetLow) { return uint64_t(kRegisterSpaceHigh) << 32 | offsetLow; }

} // namespace protocol
