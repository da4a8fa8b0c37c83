/*
 * Tests a simulated unit on a simulated bus through its quadlet registers, ROM words and block
 * windows, and by looking straight at the unit's registers, access log and flash state. The
 * fixture builds a clock, a bus on that clock and one main unit, then attaches the unit so it has
 * a node number. Its Read and Write helpers move one 32-bit value most significant byte first, at
 * a register offset turned into a bus address by UnitAddress. Each test drives the unit only
 * through those bus calls, then checks the result on the bus and on the unit itself.
 */
#include "sim/Unit.h"

#include "protocol/ControlWord.h"
#include "protocol/UnitRegisters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace protocol;

namespace {

class UnitOnBus : public ::testing::Test {
protected:
    // Fields are built in declaration order (clock, bus, unit), so the bus gets a built clock and
    // Attach runs on a built unit. The GUID's high quadlet 0x0001F200 and low quadlet 0x12345678
    // are what the identity test reads back.
    UnitOnBus() : bus(clock), unit(sim::MainUnitIdentity(0x0001F20012345678ull)) { bus.Attach(&unit); }

    sim::BusStatus Write(uint32_t offset, uint32_t value)
    {
        // Packs the value big-endian: 0x01020304 goes out as bytes 01 02 03 04.
        const uint8_t wire[4] = {uint8_t(value >> 24), uint8_t(value >> 16), uint8_t(value >> 8), uint8_t(value)};
        return bus.Write(Node(), UnitAddress(offset), wire, 4);
    }
    std::optional<uint32_t> Read(uint32_t offset)
    {
        uint8_t wire[4] = {};
        // Any status but Complete, such as NoNode from a gone unit, becomes nullopt, so a failed
        // read is never mistaken for a register holding 0.
        if (bus.Read(Node(), UnitAddress(offset), wire, 4) != sim::BusStatus::Complete) {
            return std::nullopt;
        }
        // Reverses the packing in Write: bytes 12 34 56 78 give 0x12345678.
        return uint32_t(wire[0]) << 24 | uint32_t(wire[1]) << 16 | uint32_t(wire[2]) << 8 | wire[3];
    }
    // Relies on the constructor's Attach having given the unit a node number.
    uint16_t Node() const { return *bus.NodeNumberOf(&unit); }

    sim::VirtualClock clock;
    sim::Bus bus;
    sim::Unit unit;
};

} // namespace

// The raw read of the low GUID word proves the byte order, and the Write/Read pair helpers then
// cover the high GUID word and the version words. Writing a version register still completes on
// the bus but leaves the value unchanged.
TEST_F(UnitOnBus, IdentityAndGuidAreReadMostSignificantByteFirst)
{
    uint8_t wire[4] = {};
    ASSERT_EQ(bus.Read(Node(), UnitAddress(kRomGuidLow), wire, 4), sim::BusStatus::Complete);
    EXPECT_EQ(wire[0], 0x12);
    EXPECT_EQ(wire[3], 0x78);
    EXPECT_EQ(Read(kRomGuidHigh), 0x0001F200u);
    EXPECT_EQ(Read(kRegRegisterVersion), unit.Identity().mRegisterVersion);
    EXPECT_EQ(Read(kRegFpgaVersion), unit.Identity().mFpgaVersion);
    EXPECT_EQ(Read(kRegArmVersion), unit.Identity().mArmVersion);
    EXPECT_EQ(Read(kRegHardwareVersion), unit.Identity().mHardwareVersion);
    EXPECT_EQ(Write(kRegRegisterVersion, 0xDEAD), sim::BusStatus::Complete);
    EXPECT_EQ(Read(kRegRegisterVersion), unit.Identity().mRegisterVersion) << "identity is read-only";
    EXPECT_FALSE(unit.IsExpansion());
    EXPECT_TRUE(sim::Unit(sim::ExpansionUnitIdentity(1)).IsExpansion());
}

TEST_F(UnitOnBus, EveryControlFieldValueReadsBackFromAllClearAndAllSet)
{
    // A control field under test: a function that builds the control write for one value, the
    // member of ControlFields it decodes into, and the inclusive range of values tried.
    struct Field {
        uint32_t (*word)(uint32_t);
        uint32_t ControlFields::*field;
        uint32_t first, last;
    };
    const Field fields[] = {
        {Parameter16Word, &ControlFields::mParameter16, 1, 3},
        {MasterFaderModeWord, &ControlFields::mMasterFaderMode, 1, 2},
        {Parameter48Word, &ControlFields::mParameter48, 1, 4},
        {CoaxSourceWord, &ControlFields::mCoaxSource, 1, 2},
        {Parameter56Word, &ControlFields::mParameter56, 1, 2},
    };
    // Each value is tried from an all-clear and from an all-set register, so the read-back proves
    // a write replaces only its own field and keeps no stale bits from the start state.
    for (uint32_t start : {0u, kControlBitsMask}) {
        for (const Field& f : fields) {
            for (uint32_t value = f.first; value <= f.last; ++value) {
                // Sets the start state on the unit directly, not through a bus write.
                unit.SetRegister(kRegControl, start);
                ASSERT_EQ(Write(kRegControl, f.word(value)), sim::BusStatus::Complete);
                const std::optional<uint32_t> read = Read(kRegControl);
                ASSERT_TRUE(read);
                EXPECT_EQ(DecodeControlFields(*read).*f.field, value) << "from " << std::hex << start;
                // Even from the all-set start, no bit outside kControlBitsMask may read back.
                EXPECT_EQ(*read & ~kControlBitsMask, 0u);
            }
        }
    }
}

TEST_F(UnitOnBus, StreamingBitIsSetAndClearedThroughTheControlWord)
{
    // With 0x52 already set, the start write adds 0x20 (0x52 | 0x20 = 0x72) and the stop write
    // removes just that bit, leaving the other fields as they were.
    unit.SetRegister(kRegControl, 0x52);
    Write(kRegControl, kControlStartStreaming);
    EXPECT_EQ(unit.Register(kRegControl), 0x72u);
    Write(kRegControl, kControlStopStreaming);
    EXPECT_EQ(unit.Register(kRegControl), 0x52u);
}

TEST_F(UnitOnBus, PlainRegistersStoreWhatIsWritten)
{
    const uint32_t offsets[] = {kRegRateClock, kRegOverload, kRegInputMask, kRegOutputMask, kRegRateClass,
                                kRegMidiEnable, kRegStatusEnable, kRegMidiAddressHigh, kRegLed,
                                kRegInputMonitor, kRegMidiMapping, kRegFlashBlockLength, kRegFlashGuard,
                                kRegFlashPartition, 0x3FFC};
    // Each offset gets its own value (0x01020304, 0x12131415, 0x23242526, ...), so a write landing
    // in the wrong register shows up as a mismatch.
    uint32_t value = 0x01020304;
    for (uint32_t offset : offsets) {
        ASSERT_EQ(Write(offset, value), sim::BusStatus::Complete) << std::hex << offset;
        EXPECT_EQ(Read(offset), value) << std::hex << offset;
        value += 0x11111111;
    }
    EXPECT_EQ(Read(0x3F0), 0u) << "a register never written reads 0";
}

// Each case must fail as an address error: a write to the read-only ROM, a read of the MIDI out
// window, and blocks that begin inside a window but end past it all count, not only bad addresses.
TEST_F(UnitOnBus, AccessesOutsideTheUnitsSpaceAreAddressErrors)
{
    uint8_t bytes[8] = {};
    const struct {
        uint64_t address;
        size_t length;
        bool write;
    } cases[] = {
        {0x0000'0000'0228ull, 4, false},        // wrong high part
        {UnitAddress(0x229), 4, false},         // unaligned
        {UnitAddress(kRegRateClock), 8, false}, // not a quadlet
        {UnitAddress(kRomGuidLow), 4, true},    // the ROM is read-only
        {UnitAddress(0xF0000400), 4, false},    // not a ROM word the unit answers
        {UnitAddress(kMidiOutWindow), 4, false},
        {UnitAddress(kMidiOutWindow + 60), 8, true}, // past the window
        {UnitAddress(kFlashWindow + kFlashWindowBytes - 4), 8, true}, // past the flash window
    };
    for (const auto& c : cases) {
        const sim::BusStatus status = c.write ? bus.Write(Node(), c.address, bytes, c.length)
                                              : bus.Read(Node(), c.address, bytes, c.length);
        EXPECT_EQ(status, sim::BusStatus::AddressError) << std::hex << c.address << " " << c.length;
    }
}

// Every access is logged in bus order, the failing unaligned read included, marked unanswered. A
// block write keeps its bytes and also gives its first four as a big-endian mValue (0x19903C7F).
TEST_F(UnitOnBus, LogKeepsEveryAccessInOrder)
{
    Write(kRegControl, kControlStopStreaming);
    Read(kRegRateClock);
    const uint8_t block[8] = {0x19, 0x90, 0x3C, 0x7F, 0x19, 0x80, 0x3C, 0x00};
    ASSERT_EQ(bus.Write(Node(), UnitAddress(kMidiOutWindow), block, sizeof block), sim::BusStatus::Complete);
    Read(0x229);

    const std::vector<sim::UnitAccess> log = unit.Accesses();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].mKind, sim::UnitAccess::Kind::Write);
    EXPECT_EQ(log[0].mOffset, kRegControl);
    EXPECT_EQ(log[0].mValue, kControlStopStreaming);
    EXPECT_EQ(log[1].mKind, sim::UnitAccess::Kind::Read);
    EXPECT_EQ(log[1].mValue, 0x101u) << "a unit powers up at 44.1 kHz, internal clock";
    EXPECT_EQ(log[2].mKind, sim::UnitAccess::Kind::BlockWrite);
    EXPECT_EQ(log[2].mBytes, std::vector<uint8_t>(block, block + 8));
    EXPECT_EQ(log[2].mValue, 0x19903C7Fu);
    EXPECT_FALSE(log[3].mAnswered);
    // WritesTo returns only the values written to one offset, in order.
    EXPECT_EQ(unit.WritesTo(kRegControl), std::vector<uint32_t>{kControlStopStreaming});
    unit.ClearAccesses();
    EXPECT_TRUE(unit.Accesses().empty());
}

// Block windows take any length: five bytes for MIDI, a full flash page and an empty write each
// log one answered BlockWrite.
TEST_F(UnitOnBus, BlockWindowsKeepTheBytesAsTheyCome)
{
    const uint8_t odd[5] = {0x19, 0x90, 0x3C, 0x7F, 0x42};
    ASSERT_EQ(bus.Write(Node(), UnitAddress(kMidiOutWindow), odd, sizeof odd), sim::BusStatus::Complete);
    std::vector<uint8_t> page(kFlashWindowBytes);
    for (size_t i = 0; i < page.size(); ++i) {
        // Truncates to 8 bits, so byte 40 is 280 & 0xFF = 0x18; the page holds no long runs of
        // equal bytes that could hide a misplaced copy.
        page[i] = uint8_t(i * 7);
    }
    ASSERT_EQ(bus.Write(Node(), UnitAddress(kFlashWindow), page.data(), page.size()), sim::BusStatus::Complete);
    ASSERT_EQ(bus.Write(Node(), UnitAddress(kFlashWindow), nullptr, 0), sim::BusStatus::Complete);
    const uint8_t tail[4] = {1, 2, 3, 4};
    // Lands at byte 16 of the flash buffer, overwriting bytes 16 to 19 of the page written before;
    // the expected page below is patched the same way.
    ASSERT_EQ(bus.Write(Node(), UnitAddress(kFlashWindow + 16), tail, 4), sim::BusStatus::Complete);

    const std::vector<sim::UnitAccess> log = unit.Accesses();
    ASSERT_EQ(log.size(), 4u);
    EXPECT_EQ(log[0].mBytes, std::vector<uint8_t>(odd, odd + 5));
    for (const sim::UnitAccess& access : log) {
        EXPECT_EQ(access.mKind, sim::UnitAccess::Kind::BlockWrite);
        EXPECT_TRUE(access.mAnswered);
    }
    EXPECT_EQ(log[1].mBytes.size(), kFlashWindowBytes);
    EXPECT_TRUE(log[2].mBytes.empty()) << "an empty block is still a write";
    std::copy(tail, tail + 4, page.begin() + 16);
    EXPECT_EQ(unit.FlashBuffer(), page);
}

// Traced through the table, only two opcodes count: the erase right after a guard word, and the
// program at the end. A guard is used up by the next opcode write even when that value is no
// opcode, and a later wrong guard word cancels it. Writes to other registers, such as the
// partition, leave a pending guard in place.
TEST_F(UnitOnBus, AFlashOpcodeCountsOnlyRightAfterTheGuardWord)
{
    const struct {
        uint32_t offset;
        uint32_t value;
    } writes[] = {
        {kRegFlashOpcode, kFlashOpErase},                                        // no guard yet
        {kRegFlashGuard, kFlashGuardWord}, {kRegFlashOpcode, kFlashOpErase},     // taken
        {kRegFlashOpcode, kFlashOpProgram},                                      // the guard was used up
        {kRegFlashGuard, kFlashGuardWord}, {kRegFlashGuard, 0x12345678}, {kRegFlashOpcode, kFlashOpFinish}, // a wrong guard last
        {kRegFlashGuard, kFlashGuardWord}, {kRegFlashOpcode, 0x5A5A5A5A},        // not an opcode, and the guard is used up
        {kRegFlashOpcode, kFlashOpFinish},
        {kRegFlashGuard, kFlashGuardWord}, {kRegFlashPartition, 2}, {kRegFlashOpcode, kFlashOpProgram}, // other registers between
    };
    for (const auto& write : writes) {
        ASSERT_EQ(Write(write.offset, write.value), sim::BusStatus::Complete);
    }
    EXPECT_EQ(unit.FlashOpcodes(), (std::vector<uint32_t>{kFlashOpErase, kFlashOpProgram}));
    EXPECT_EQ(FlashStatusState(*Read(kRegFlashOpcode)), kFlashStateProgramFailed)
        << "read back, the opcode register is the status: a program of a partition not erased";
}

TEST_F(UnitOnBus, GoneUnitAnswersNothingAndDropsWrites)
{
    // While gone, reads fail, writes return NoNode and are not logged as writes. Once back, the
    // unit still holds the 3 written before.
    Write(kRegInputMask, 3);
    unit.SetGone(true);
    EXPECT_FALSE(Read(kRegInputMask).has_value());
    EXPECT_EQ(Write(kRegInputMask, 7), sim::BusStatus::NoNode);
    EXPECT_EQ(unit.WritesTo(kRegInputMask), std::vector<uint32_t>{3});
    unit.SetGone(false);
    EXPECT_EQ(Read(kRegInputMask), 3u);
}

// Units get node numbers 0, 1, 2 in attach order. A duplicate GUID is accepted, and each node
// answers with its own GUID's low byte. Detaching node 0 moves the other two down by one.
TEST(UnitsOnOneBus, EachHasItsNodeNumberAndGuid)
{
    sim::VirtualClock clock;
    sim::Bus bus(clock);
    sim::Unit main(sim::MainUnitIdentity(0x10));
    sim::Unit first(sim::ExpansionUnitIdentity(0x20));
    sim::Unit second(sim::ExpansionUnitIdentity(0x20)); // a duplicate GUID
    for (sim::Unit* unit : {&main, &first, &second}) {
        bus.Attach(unit);
    }
    const sim::Unit* units[] = {&main, &first, &second};
    for (uint16_t node = 0; node < 3; ++node) {
        EXPECT_EQ(bus.NodeAt(node), units[node]);
        EXPECT_EQ(units[node]->NodeNumber(), node);
        EXPECT_EQ(units[node]->Generation(), bus.Generation());
        uint8_t wire[4] = {};
        ASSERT_EQ(bus.Read(node, UnitAddress(kRomGuidLow), wire, 4), sim::BusStatus::Complete);
        EXPECT_EQ(wire[3], node == 0 ? 0x10 : 0x20);
    }
    bus.Detach(&main);
    EXPECT_EQ(first.NodeNumber(), 0);
    EXPECT_EQ(second.NodeNumber(), 1);
}
