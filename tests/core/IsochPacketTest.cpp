/*
 * Checks the isochronous packet helpers against literal bytes: the first CIP quadlet both ways,
 * the eight-byte header and length of transmit packets, the block count of received packets, and
 * where a receive slot keeps its cycle, header word, CIP header and data. Expected values are
 * written out in full, so a moved field or a changed size limit fails a named row.
 */
#include "busdriver/core/IsochPacket.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

namespace {

using core::CipQuadlet0;

// Fields pack most significant first, so {0xC2, 4, 0, 0x17} is 0xC2040017. The zero and all-ones
// rows catch a field that bleeds into its neighbour.
TEST(IsochPacket, CipQuadlet0Fields)
{
    struct Case {
        CipQuadlet0 fields;
        uint32_t word;
    };
    const Case cases[] = {
        {{0xC2, 4, 0, 0x17}, 0xC2040017},
        {{0x01, 20, 0xA5, 0xFF}, 0x0114A5FF},
        {{0x00, 0, 0, 0x00}, 0x00000000},
        {{0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(core::EncodeCipQuadlet0(c.fields), c.word);
        EXPECT_EQ(core::DecodeCipQuadlet0(c.word), c.fields);
    }
}

// One transmit packet per row: its header bytes in the slot, its entry in the
// length table, and whether its frames fit a slot at all.
TEST(IsochPacket, TransmitPackets)
{
    struct Case {
        bool empty; // written as an empty packet
        uint32_t channels, blocks, localNode, dbc;
        uint8_t header[8];
        uint32_t length;
        bool fits;
    };
    // Header byte 0 is the local node's low byte (0xFFC2 gives 0xC2), byte 1 is the channel count
    // and byte 3 is dbc's low byte (0x117 gives 0x17, 0x2345 gives 0x45). Length is 8 plus 4 bytes
    // per channel per block: 4 × 6 gives 104, and 1 × 270 gives 1088 and fits, while 1 × 271 needs
    // 1092 and does not.
    const Case cases[] = {
        {.empty = false, .channels = 4, .blocks = 6, .localNode = 0xFFC2, .dbc = 0x117,
         .header = {0xC2, 4, 0, 0x17, 0xBE, 0, 0, 0}, .length = 104, .fits = true},
        {.empty = false, .channels = 2, .blocks = 12, .localNode = 0x01, .dbc = 0,
         .header = {0x01, 2, 0, 0, 0xBE, 0, 0, 0}, .length = 104, .fits = true},
        {.empty = false, .channels = 1, .blocks = 270, .localNode = 0x3F, .dbc = 255,
         .header = {0x3F, 1, 0, 0xFF, 0xBE, 0, 0, 0}, .length = 1088, .fits = true},
        {.empty = false, .channels = 1, .blocks = 271, .localNode = 0x3F, .dbc = 256,
         .header = {0x3F, 1, 0, 0x00, 0xBE, 0, 0, 0}, .length = 0, .fits = false},
        {.empty = false, .channels = 18, .blocks = 15, .localNode = 0x02, .dbc = 0x80,
         .header = {0x02, 18, 0, 0x80, 0xBE, 0, 0, 0}, .length = 1088, .fits = true},
        {.empty = false, .channels = 18, .blocks = 16, .localNode = 0x02, .dbc = 0x80,
         .header = {0x02, 18, 0, 0x80, 0xBE, 0, 0, 0}, .length = 0, .fits = false},
        // No output channel: header only whatever the frame count.
        {.empty = false, .channels = 0, .blocks = 6, .localNode = 0xFFC0, .dbc = 12,
         .header = {0xC0, 0, 0, 12, 0xBE, 0, 0, 0}, .length = 8, .fits = true},
        {.empty = false, .channels = 0, .blocks = 150, .localNode = 0xFFC0, .dbc = 12,
         .header = {0xC0, 0, 0, 12, 0xBE, 0, 0, 0}, .length = 8, .fits = true},
        {.empty = true, .channels = 0, .blocks = 0, .localNode = 0xFFC3, .dbc = 0x2345,
         .header = {0xC3, 0, 0, 0x45, 0xBE, 0, 0, 0}, .length = 8, .fits = true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels, " << c.blocks << " blocks");
        // The slot is four bytes longer than a transmit slot and filled with 0x77, so a writer
        // touching any byte past the 8-byte header fails the next check.
        std::vector<uint8_t> slot(core::kTxSlotBytes + 4, 0x77);
        if (c.empty) {
            core::WriteEmptyPacket(slot.data(), c.localNode, c.dbc);
        } else {
            core::WriteTxHeader(slot.data(), c.localNode, c.channels, c.dbc);
        }
        EXPECT_EQ(0, std::memcmp(slot.data(), c.header, 8));
        EXPECT_EQ(std::vector<uint8_t>(slot.begin() + 8, slot.end()), std::vector<uint8_t>(slot.size() - 8, 0x77));
        EXPECT_EQ(core::TxData(slot.data()), slot.data() + 8);
        EXPECT_EQ(core::TxBlocksFit(c.channels, c.blocks), c.fits);
        if (c.fits) {
            EXPECT_EQ(core::TxPacketLength(c.channels, c.blocks), c.length);
            EXPECT_LE(core::TxPacketLength(c.channels, c.blocks), core::kTxSlotBytes);
        }
    }
    // 67 frames of 4 channels need 1072 data bytes, and 68 would need 1088. The 270-frame row
    // shows that 1080 still fits and that 1084 does not.
    EXPECT_EQ(core::TxFrameCapacity(1), 270u);
    EXPECT_EQ(core::TxFrameCapacity(4), 67u);
    EXPECT_EQ(core::TxFrameCapacity(18), 15u);
}

// Data blocks in a received packet by its data length and DBS.
TEST(IsochPacket, ReceiveBlockCounts)
{
    struct Case {
        uint32_t dataLength, dbs;
        std::optional<uint32_t> blocks;
    };
    // A count is given only for the 8-byte CIP header plus whole blocks of 4 × DBS bytes within
    // kMaxRxDataLength. 296 = 8 + 6 × 48 gives 6; 292 leaves 284, which is no multiple of 48; and
    // 1240 holds 44 whole blocks but passes 1212. DBS 0 gives no count, even for a header-only
    // packet.
    const Case cases[] = {
        {296, 12, 6},           // 10 input channels, 6 frames
        {8 + 6 * 4 * 20, 20, 6}, // 18 input channels
        {8, 2, 0},              // header only
        {9, 2, std::nullopt},
        {297, 12, std::nullopt},
        {292, 12, std::nullopt},
        {7, 2, std::nullopt},
        {0, 2, std::nullopt},
        {1212, 7, 43},          // fills the slot to its last byte
        {1208, 2, 150},
        {1240, 7, std::nullopt}, // whole blocks, but past the slot
        {1216, 2, std::nullopt},
        {0xFFFF, 1, std::nullopt},
        {16, 0, std::nullopt},
        {8, 0, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.dataLength << " bytes, DBS " << c.dbs);
        EXPECT_EQ(core::RxBlockCount(c.dataLength, c.dbs), c.blocks);
        if (c.blocks) {
            EXPECT_LE(core::kRxDataOffset + *c.blocks * 4 * c.dbs, core::kRxSlotBytes);
        }
    }
}

// A counter built once for a DBS must agree with RxBlockCount at every length up to 64 bytes past
// the maximum. The large sizes make 4 × DBS pass 32 bits: 0x40000001 × 4 wraps to 4.
TEST(IsochPacket, TheBlockCounterOfAListCountsAsEachPacketAlone)
{
    std::vector<uint32_t> sizes;
    for (uint32_t dbs = 0; dbs <= 64; ++dbs) {
        sizes.push_back(dbs);
    }
    for (uint32_t dbs : {303u, 16383u, 16384u, 0x10000u, 0x3FFFFFFFu, 0x40000001u, 0xFFFFFFFFu}) {
        sizes.push_back(dbs);
    }
    for (uint32_t dbs : sizes) {
        const core::RxBlockCounter counter(dbs);
        for (uint32_t length = 0; length <= core::kMaxRxDataLength + 64; ++length) {
            // ASSERT stops at the first mismatch, so one wrong DBS reports one length instead of
            // more than a thousand.
            ASSERT_EQ(counter(length), core::RxBlockCount(length, dbs)) << length << " bytes, DBS " << dbs;
        }
    }
}

TEST(IsochPacket, ReceiveSlotLayout)
{
    std::vector<uint8_t> slot(core::kRxSlotBytes, 0);
    // The arrival cycle is the low bits of the first word, 7999 here. IsochHeaderWord puts 296
    // where RxDataLength reads it, 1 at bit 14 and 5 at bit 8.
    core::WriteRxSlotWords(slot.data(), 0x0012E000 | 7999, core::IsochHeaderWord(296, 1, 5));
    const uint8_t cip[] = {0x3F, 12, 0x00, 0xFE, 0x00, 0x0C, 0xFF, 0xFF};
    std::memcpy(slot.data() + 8, cip, sizeof cip);

    EXPECT_EQ(core::RxArrivalCycle(slot.data()), 7999u);
    EXPECT_EQ(core::RxDataLength(slot.data()), 296u);
    EXPECT_EQ(core::RxHeaderWord(slot.data()) & 0xFFFF, 1u << 14 | 5u << 8 | 0xAu << 4);
    EXPECT_EQ(core::RxCipQuadlet0(slot.data()), (CipQuadlet0{0x3F, 12, 0, 0xFE}));
    // Data starts 16 bytes in, after the two slot words and the two CIP quadlets copied at offset
    // 8.
    EXPECT_EQ(core::RxData(slot.data()), slot.data() + 16);
    EXPECT_EQ(core::kMaxRxDataLength, 1212u);
}

} // namespace
