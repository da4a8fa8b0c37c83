#pragma once
// The isochronous packets exchanged with a main unit, and the slots that hold
// them in host memory.
//
// Receive slot (1220 bytes): time-stamp word and isochronous header word in
// host byte order, then the packet as it came from the bus: the two CIP
// quadlets and the data blocks. Transmit slot (1088 bytes): the two CIP
// quadlets and the data blocks; the length that goes on the bus is kept apart,
// in the half's length table.

#include "busdriver/core/BusQuadlet.h"

#include <cstdint>
#include <cstring>
#include <optional>

namespace core {

inline constexpr uint32_t kPacketsPerList = 412;
inline constexpr uint32_t kMaxChannels = 18; // per direction

inline constexpr uint32_t kCipBytes = 8;
inline constexpr uint32_t kCipQuadlet1 = 0xBE000000; // format 0x3E, no SYT
inline constexpr uint32_t kEmptyPacketLength = kCipBytes;

inline constexpr uint32_t kRxSlotBytes = 1220;
inline constexpr uint32_t kRxStampOffset = 0;
inline constexpr uint32_t kRxHeaderWordOffset = 4;
inline constexpr uint32_t kRxCipOffset = 8;
inline constexpr uint32_t kRxDataOffset = kRxCipOffset + kCipBytes;
// The data length counts the CIP header and the blocks; anything longer would
// lie past the slot.
inline constexpr uint32_t kMaxRxDataLength = kRxSlotBytes - kRxCipOffset;
static_assert(kRxDataOffset == 16 && kMaxRxDataLength == 1212);

inline constexpr uint32_t kTxSlotBytes = 1088;
inline constexpr uint32_t kTxCipOffset = 0;
inline constexpr uint32_t kTxDataOffset = kCipBytes;
inline constexpr uint32_t kTxTag = 1;

inline constexpr uint32_t kCycleMask = 0x1FFF; // 13 bits of bus cycle, 0-7999
inline constexpr uint32_t kIsochDataTcode = 0xA;

// Header quadlet 0 of either direction, most significant byte first: source
// node, data block size in quadlets, the FN/QPC/SPH byte, data block counter.
struct CipQuadlet0 {
    uint8_t mSid;
    uint8_t mDbs;
    uint8_t mFlags;
    uint8_t mDbc;

    friend constexpr bool operator==(const CipQuadlet0&, const CipQuadlet0&) = default;
};

constexpr uint32_t EncodeCipQuadlet0(CipQuadlet0 q)
{
    return uint32_t(q.mSid) << 24 | uint32_t(q.mDbs) << 16 | uint32_t(q.mFlags) << 8 | q.mDbc;
}

constexpr CipQuadlet0 DecodeCipQuadlet0(uint32_t word)
{
    return {uint8_t(word >> 24), uint8_t(word >> 16), uint8_t(word >> 8), uint8_t(word)};
}

// ---- receive slots ----

inline uint32_t RxStampWord(const uint8_t* slot)
{
    uint32_t word;
    std::memcpy(&word, slot + kRxStampOffset, sizeof word);
    return word;
}

inline uint32_t RxArrivalCycle(const uint8_t* slot) { return RxStampWord(slot) & kCycleMask; }

inline uint32_t RxHeaderWord(const uint8_t* slot)
{
    uint32_t word;
    std::memcpy(&word, slot + kRxHeaderWordOffset, sizeof word);
    return word;
}

// Bytes of the packet after the header word: CIP header plus data blocks.
inline uint32_t RxDataLength(const uint8_t* slot) { return RxHeaderWord(slot) >> 16; }

inline CipQuadlet0 RxCipQuadlet0(const uint8_t* slot)
{
    return DecodeCipQuadlet0(LoadBusQuadlet(slot + kRxCipOffset));
}

inline uint8_t* RxData(uint8_t* slot) { return slot + kRxDataOffset; }

// The isochronous packet header in the layout the bus gives it: data length,
// tag, channel, transaction code, sync code.
constexpr uint32_t IsochHeaderWord(uint32_t dataLength, uint32_t tag, uint32_t channel, uint32_t sy = 0)
{
    return (dataLength & 0xFFFF) << 16 | (tag & 3) << 14 | (channel & 0x3F) << 8 | kIsochDataTcode << 4 | (sy & 0xF);
}

// What the platform's receive places in front of a packet it writes into a slot.
inline void WriteRxSlotWords(uint8_t* slot, uint32_t stampWord, uint32_t headerWord)
{
    std::memcpy(slot + kRxStampOffset, &stampWord, sizeof stampWord);
    std::memcpy(slot + kRxHeaderWordOffset, &headerWord, sizeof headerWord);
}

// Data blocks of `dbs` quadlets in a received packet of `dataLength` bytes;
// none when the length is not the CIP header plus whole blocks, or would reach
// past the slot. A length of 8 (header only) gives 0 blocks.
constexpr std::optional<uint32_t> RxBlockCount(uint32_t dataLength, uint32_t dbs)
{
    if (dbs == 0 || dataLength < kCipBytes || dataLength > kMaxRxDataLength) {
        return std::nullopt;
    }
    const uint32_t dataBytes = dataLength - kCipBytes;
    if (dataBytes % (4 * dbs) != 0) {
        return std::nullopt;
    }
    return dataBytes / (4 * dbs);
}

// RxBlockCount for the packets of one list, all of one dbs: the division
// is made once, each packet's by a multiply. Exact while a block count's
// rounding error (under one block's bytes for every byte of a slot) stays
// below one; larger blocks take RxBlockCount itself.
class RxBlockCounter {
public:
    constexpr explicit RxBlockCounter(uint32_t dbs)
        : mDbs(dbs), mBlockBytes(4 * dbs),
          mReciprocal(dbs != 0 && 4 * dbs <= kMaxFastBlockBytes
                          ? uint32_t(((uint64_t(1) << 32) + 4 * dbs - 1) / (4 * dbs))
                          : 0)
    {
    }

    constexpr std::optional<uint32_t> operator()(uint32_t dataLength) const
    {
        if (mReciprocal == 0) {
            return RxBlockCount(dataLength, mDbs);
        }
        if (dataLength < kCipBytes || dataLength > kMaxRxDataLength) {
            return std::nullopt;
        }
        const uint32_t dataBytes = dataLength - kCipBytes;
        const uint32_t blocks = uint32_t((uint64_t(dataBytes) * mReciprocal) >> 32);
        if (blocks * mBlockBytes != dataBytes) {
            return std::nullopt;
        }
        return blocks;
    }

private:
    static constexpr uint32_t kMaxFastBlockBytes = 0xFFFF;
    static_assert(uint64_t(kMaxRxDataLength) * kMaxFastBlockBytes < (uint64_t(1) << 32));

    uint32_t mDbs;
    uint32_t mBlockBytes;
    uint32_t mReciprocal; // 2^32 / block bytes, rounded up; 0: no fast path
};

// ---- transmit slots ----

// The source is the low 8 bits of the host's node number, the DBC the low 8
// bits of the running transmit counter.
inline void WriteTxHeader(uint8_t* slot, uint32_t localNodeNumber, uint32_t dbs, uint32_t transmitDbc)
{
    StoreBusQuadlet(slot + kTxCipOffset,
                    EncodeCipQuadlet0({uint8_t(localNodeNumber), uint8_t(dbs), 0, uint8_t(transmitDbc)}));
    StoreBusQuadlet(slot + kTxCipOffset + 4, kCipQuadlet1);
}

// The header alone, DBS 0. It does not advance the transmit counter.
inline void WriteEmptyPacket(uint8_t* slot, uint32_t localNodeNumber, uint32_t transmitDbc)
{
    WriteTxHeader(slot, localNodeNumber, 0, transmitDbc);
}

inline uint8_t* TxData(uint8_t* slot) { return slot + kTxDataOffset; }

// Frames a transmit slot holds with `channels` output channels; with none
// there are no sample bytes and any count fits.
constexpr uint32_t TxFrameCapacity(uint32_t channels)
{
    return channels == 0 ? UINT32_MAX : (kTxSlotBytes - kCipBytes) / (4 * channels);
}

constexpr bool TxBlocksFit(uint32_t channels, uint32_t blocks) { return blocks <= TxFrameCapacity(channels); }

// The length table entry of a packet of `blocks` frames; `blocks` must fit.
constexpr uint32_t TxPacketLength(uint32_t channels, uint32_t blocks)
{
    return kCipBytes + 4 * channels * blocks;
}

} // namespace core
