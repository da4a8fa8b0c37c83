/*
 * Exercises a simulated main unit and a simulated expansion unit on a shared bus. The host node is
 * a recorder, and both units are driven only by quadlet writes to their register offsets.
 * Unit-initiated writes, such as MIDI records and status reports, land in RecordingHost::mWrites
 * in arrival order. Tests compare those bytes with Wire-encoded quadlets and also inspect the
 * unit's own MIDI, panel, access and status logs.
 */
#include "sim/Unit.h"

#include "protocol/UnitRegisters.h"

#include <gtest/gtest.h>

#include <vector>

using namespace protocol;

namespace {

// Stands in for the host's controller: keeps every write that reaches it.
class RecordingHost : public sim::BusNode {
public:
    // One captured write: the destination offset and a private copy of the payload, so the
    // caller's buffer may be freed afterwards.
    struct Landed {
        uint64_t mOffset;
        std::vector<uint8_t> mBytes;
    };
    uint64_t Guid() const override { return 0xAAAA; }
    // Reads are always refused with AddressError; these tests only check what the units write to
    // the host.
    sim::BusStatus Read(uint64_t, uint8_t*, size_t) override { return sim::BusStatus::AddressError; }
    sim::BusStatus Write(uint64_t offset, const uint8_t* data, size_t length) override
    {
        // Writes are appended in arrival order, so tests index mWrites by when each write reached
        // the host.
        mWrites.push_back({offset, std::vector<uint8_t>(data, data + length)});
        return sim::BusStatus::Complete;
    }
    std::vector<Landed> mWrites;
};

// Serialises each quadlet most significant byte first, e.g. 0x09903C7F becomes 09 90 3C 7F; an
// empty list gives an empty vector.
std::vector<uint8_t> Wire(std::initializer_list<uint32_t> quadlets)
{
    std::vector<uint8_t> bytes;
    for (uint32_t q : quadlets) {
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes.push_back(uint8_t(q >> shift));
        }
    }
    return bytes;
}

class UnitMidi : public ::testing::Test {
protected:
    UnitMidi()
        : bus(clock), unit(sim::MainUnitIdentity(0x10)), expansion(sim::ExpansionUnitIdentity(0x20))
    {
        // Attach order sets node numbers: host 0, unit 1, expansion 2. Tests that write to node 1
        // directly rely on the unit being attached second.
        bus.Attach(&host); // node 0
        bus.Attach(&unit);
        bus.Attach(&expansion);
        // Without the bus link a unit has no path to originate writes to the host, as SendMidi and
        // SendStatus do.
        unit.ConnectBus(&bus);
        expansion.ConnectBus(&bus);
    }
    // NodeNumberOf is dereferenced without a check, so the target unit must already be attached.
    sim::BusStatus WriteRegister(sim::Unit& to, uint32_t offset, uint32_t value)
    {
        const std::vector<uint8_t> wire = Wire({value});
        return bus.Write(*bus.NodeNumberOf(&to), UnitAddress(offset), wire.data(), 4);
    }

    sim::VirtualClock clock;
    sim::Bus bus;
    RecordingHost host;
    sim::Unit unit;
    sim::Unit expansion;
};

} // namespace

TEST_F(UnitMidi, MidiOutBlocksArePlayedPerCableInOrder)
{
    // The top nibble of each quadlet selects the cable: 0x0... goes to cable 0 and 0x1... to cable
    // 1. The second write starts 12 bytes in, right after the first three quadlets.
    const std::vector<uint8_t> first = Wire({0x09903C7F, 0x19913C7F, 0x08803C00});
    const std::vector<uint8_t> second = Wire({0x1FF80000});
    ASSERT_EQ(bus.Write(1, UnitAddress(kMidiOutWindow), first.data(), first.size()), sim::BusStatus::Complete);
    // Advancing five cycles between the two writes is what makes the access log stamps 0 and 5.
    clock.RunFor(5);
    ASSERT_EQ(bus.Write(1, UnitAddress(kMidiOutWindow + 12), second.data(), second.size()),
              sim::BusStatus::Complete);

    const sim::MidiOutputLog out = unit.MidiOutput();
    EXPECT_EQ(out.Cable(0), (std::vector<uint32_t>{0x09903C7F, 0x08803C00}));
    EXPECT_EQ(out.Cable(1), (std::vector<uint32_t>{0x19913C7F, 0x1FF80000}));
    EXPECT_EQ(out.All().size(), 4u);
    EXPECT_TRUE(out.Cable(2).empty());
    const std::vector<sim::UnitAccess> log = unit.Accesses();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0].mCycle, 0u);
    EXPECT_EQ(log[1].mCycle, 5u) << "an access is stamped with the bus's clock";
}

TEST_F(UnitMidi, LedAndFaderWritesLeaveTheirState)
{
    // The high half is the LED state and the low half the LED index. 0x00010023 sets LED 0x23 to
    // 1, and the later 0x00000023 overwrites it with 0, so only the last write per LED counts.
    WriteRegister(unit, kRegLed, 0x00010023);
    WriteRegister(unit, kRegLed, 0x00020005);
    WriteRegister(unit, kRegLed, 0x00000023);
    // Same packing for faders: 0x03FF0008 puts fader 8 at 0x3FF.
    WriteRegister(unit, kRegFader, 0x03FF0008);
    WriteRegister(unit, kRegFader, 0x01230000);

    const sim::UnitPanel panel = unit.Panel();
    EXPECT_EQ(panel.Led(0x23), 0u);
    EXPECT_EQ(panel.Led(0x05), 2u);
    EXPECT_FALSE(panel.Led(0x06).has_value());
    EXPECT_EQ(panel.Fader(8), 0x3FFu);
    EXPECT_EQ(panel.Fader(0), 0x123u);
    // An LED set to 0 still counts as written, so 0x23 and 0x05 make two entries; the unwritten
    // 0x06 has no value at all.
    EXPECT_EQ(panel.Leds().size(), 2u);
}

TEST_F(UnitMidi, MidiRecordsGoToTheAddressGivenOnceEnabled)
{
    EXPECT_FALSE(unit.SendMidi({0x09903C7F}).has_value()) << "MIDI is off";
    // The low 16 bits of the high register (0x0001) join the low register (0x20000000) to form the
    // 48-bit destination 0x0001'2000'0000.
    WriteRegister(unit, kRegMidiAddressHigh, 0xFFC00001);
    WriteRegister(unit, kRegMidiAddressLow, 0x20000000);
    EXPECT_FALSE(unit.SendMidi({0x09903C7F}).has_value()) << "addresses alone do not enable";
    WriteRegister(unit, kRegMidiEnable, 1);

    EXPECT_EQ(unit.SendMidi({0x09903C7F, 0x1B071234}), sim::BusStatus::Complete);
    ASSERT_EQ(host.mWrites.size(), 1u);
    EXPECT_EQ(host.mWrites[0].mOffset, 0x0001'2000'0000ull);
    // Each MIDI quadlet is followed by a zero quadlet, so two events make one 16-byte write.
    EXPECT_EQ(host.mWrites[0].mBytes, Wire({0x09903C7F, 0, 0x1B071234, 0}));

    // A gone unit refuses to send even while enabled. After it returns, clearing the enable stops
    // sends again, so the host still holds only the first write.
    unit.SetGone(true);
    EXPECT_FALSE(unit.SendMidi({0x09903C7F}).has_value());
    unit.SetGone(false);
    WriteRegister(unit, kRegMidiEnable, 0);
    EXPECT_FALSE(unit.SendMidi({0x09903C7F}).has_value());
    EXPECT_EQ(host.mWrites.size(), 1u);
}

TEST_F(UnitMidi, OnlyAnEnabledExpansionUnitSendsStatusRecords)
{
    // Both units get the same destination, so the difference between them comes only from the unit
    // kind and the enable bit.
    for (sim::Unit* u : {&unit, &expansion}) {
        WriteRegister(*u, kRegStatusAddressHigh, 0xFFC00001);
        WriteRegister(*u, kRegStatusAddressLow, 0x20001000);
    }
    // Each report packs its index into the high half and its value into the low half: {3, 0xBEEF}
    // becomes 0x0003BEEF and {127, 0x0102} becomes 0x007F0102.
    const std::vector<sim::StatusReport> reports = {{3, 0xBEEF}, {127, 0x0102}};
    EXPECT_FALSE(expansion.SendStatus(reports).has_value()) << "status is off";
    WriteRegister(unit, kRegStatusEnable, 1);
    WriteRegister(expansion, kRegStatusEnable, 1);
    EXPECT_FALSE(unit.SendStatus(reports).has_value()) << "a main unit carries status in its stream";

    EXPECT_EQ(expansion.SendStatus(reports), sim::BusStatus::Complete);
    ASSERT_EQ(host.mWrites.size(), 1u);
    EXPECT_EQ(host.mWrites[0].mOffset, 0x0001'2000'1000ull);
    EXPECT_EQ(host.mWrites[0].mBytes, Wire({0x0003BEEF, 0x007F0102}));
}

TEST_F(UnitMidi, AnExpansionUnitWritesItsSurfaceOnTheClock)
{
    WriteRegister(expansion, kRegStatusAddressHigh, 0xFFC00001);
    WriteRegister(expansion, kRegStatusAddressLow, 0x20001000);
    expansion.Press(3, 1); // before enabling: part of the first report
    WriteRegister(expansion, kRegStatusEnable, 1);
    EXPECT_TRUE(host.mWrites.empty()) << "never inside the host's write";

    clock.RunFor(2);
    // All 32 halves of words 0-15, at most 64 bytes a write.
    ASSERT_EQ(host.mWrites.size(), 2u);
    // 32 quadlets of 4 bytes make 128 bytes, sent as two 64-byte writes. Byte 44 is quadlet 11,
    // byte 52 is quadlet 13, and byte 16 of the second write is quadlet 20.
    EXPECT_EQ(host.mWrites[0].mBytes.size(), 64u);
    EXPECT_EQ(host.mWrites[1].mBytes.size(), 64u);
    const std::vector<uint8_t>& first = host.mWrites[0].mBytes;
    EXPECT_EQ((std::vector<uint8_t>(first.begin() + 44, first.begin() + 48)), Wire({0x000BFFFF})) << "touch: none";
    EXPECT_EQ((std::vector<uint8_t>(first.begin() + 52, first.begin() + 56)), Wire({0x000DFDFF})) << "bytes 2, 3";
    const std::vector<uint8_t>& second = host.mWrites[1].mBytes;
    EXPECT_EQ((std::vector<uint8_t>(second.begin() + 16, second.begin() + 20)), Wire({0x00144000})) << "encoder 0";

    // Then only what changed; a turn wraps at 16 bits.
    expansion.Turn(0, -0x4001);
    expansion.MoveFader(2, 2000);
    clock.RunFor(2);
    ASSERT_EQ(host.mWrites.size(), 3u);
    // Only the two changed entries go out, in index order. Encoder 0 at 0x4000 turned by -0x4001
    // wraps to 0xFFFF. Fader 2, moved to 2000, reports 0x3FF.
    EXPECT_EQ(host.mWrites[2].mBytes, Wire({0x000203FF, 0x0014FFFF}));

    // The motor moves an untouched fader only.
    WriteRegister(expansion, kRegFader, 100u << 16 | 4);
    // Touching fader 5 before the motor write on it leaves that fader where it was.
    expansion.Touch(5, true);
    WriteRegister(expansion, kRegFader, 100u << 16 | 5);
    clock.RunFor(2);
    EXPECT_EQ(expansion.Surface().Position(4), 100);
    EXPECT_EQ(expansion.Surface().Position(5), 0);
    ASSERT_EQ(host.mWrites.size(), 4u);
    // Fader 4 reaches 100 (0x64). The touch word at index 11 drops bit 5 (0xFFFF to 0xFFDF)
    // because fader 5 is now touched.
    EXPECT_EQ(host.mWrites[3].mBytes, Wire({0x00040064, 0x000BFFDF}));
}

TEST_F(UnitMidi, TheMainUnitsStreamWordsFollowItsSurfaceAndRate)
{
    // Word 52 starts at 0x101 and then tracks writes to the rate clock register until
    // SetStatusWord overrides it.
    EXPECT_EQ(unit.UnitStatusWord(52), 0x101u);
    WriteRegister(unit, kRegRateClock, 0x8202);
    EXPECT_EQ(unit.UnitStatusWord(52), 0x8202u) << "word 52 follows the host's write";
    unit.SetStatusWord(52, 0x201);
    unit.SetStatusWord(56, 0x40001234);
    unit.Press(6, 0);
    unit.Touch(0, true);
    EXPECT_EQ(unit.UnitStatusWord(52), 0x201u);
    EXPECT_EQ(unit.UnitStatusWord(56), 0x40001234u);
    // Press(6, 0) shows up as word 7 with bit 16 cleared; Touch(0, true) shows up as word 5 with
    // bit 16 cleared.
    EXPECT_EQ(unit.UnitStatusWord(7), 0xFFFEFFFFu);
    EXPECT_EQ(unit.UnitStatusWord(5), 0xFFFE0000u);
    EXPECT_TRUE(unit.UnitStatusWordIsLive(10));
    EXPECT_FALSE(unit.UnitStatusWordIsLive(20)) << "filler";
    EXPECT_FALSE(unit.UnitStatusWordIsLive(54));
}
