/*
 * Tests the device's MIDI in both directions. SendMIDIEvent sends cable-4 events to the host side
 * and queues other cables in the out ring. The ring is then written to the simulated unit as block
 * writes at kMidiOutWindow, with one block in flight at a time. Inbound, OnMidiReceived accepts
 * 8-byte records and OnAsyncStatusReceived accepts 4-byte status records. The last test sends the
 * same traffic from the simulated unit after StartMidi. The completion delivery mode sets when a
 * bus write finishes, and so when the ring drains.
 */
#include "tests/core/support/CoreMachine.h"

#include "busdriver/core/MidiOutRing.h"
#include "protocol/NtStatus.h"
#include "protocol/UnitRegisters.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

using namespace coretest;
using namespace protocol;

namespace {

// The sim unit's access log is filtered to block writes at the MIDI out window, kept in log order
// so block sizes and cycles can be compared in sequence.
std::vector<sim::UnitAccess> MidiOutBlocks(TestPlatformDevice& device)
{
    std::vector<sim::UnitAccess> blocks;
    for (const sim::UnitAccess& access : device.SimUnit().Accesses()) {
        if (access.mKind == sim::UnitAccess::Kind::BlockWrite && access.mOffset == kMidiOutWindow) {
            blocks.push_back(access);
        }
    }
    return blocks;
}

// The cable goes in the high nibble and 0x9 in the low one, so cable 4 gives 0x49 and cable 0
// gives 0x09.
uint8_t Header(uint8_t cable) { return uint8_t(cable << 4 | 0x9); } // note on

} // namespace

TEST(DeviceMidiOut, RoutingBeforeTheRing)
{
    // reachesUnit means the event is queued in the ring and later played by the unit.
    // reachesSurface means the host count rises by one.
    const struct Case {
        const char* name;
        bool plugged;
        bool ringFull;
        uint8_t cable;
        NtStatus status;
        bool reachesUnit;
        bool reachesSurface;
    } cases[] = {
        {.name = "a cable-0 event goes to the unit", .plugged = true, .ringFull = false, .cable = 0,
         .status = kStatusSuccess, .reachesUnit = true, .reachesSurface = false},
        {.name = "a cable-4 event goes to the surface", .plugged = true, .ringFull = false, .cable = 4,
         .status = kStatusSuccess, .reachesUnit = false, .reachesSurface = true},
        {.name = "the surface takes its event from a full ring too", .plugged = true, .ringFull = true, .cable = 4,
         .status = kStatusSuccess, .reachesUnit = false, .reachesSurface = true},
        {.name = "a full ring overflows", .plugged = true, .ringFull = true, .cable = 1,
         .status = kStatusBufferOverflow, .reachesUnit = false, .reachesSurface = false},
        {.name = "an unplugged unit ignores events", .plugged = false, .ringFull = false, .cable = 0,
         .status = kStatusSuccess, .reachesUnit = false, .reachesSurface = false},
    };
    for (const Case& c : cases) {
        CoreMachine machine;
        TestPlatformDevice& device = machine.AddMainUnit();
        // Completions are held until DrainAll, so nothing empties the ring while a case is being
        // set up and checked.
        device.Completions().SetMode(sim::DeliveryMode::Queued);
        if (c.plugged) {
            ASSERT_EQ(device.HandlePlugIn(), 0u);
        }
        if (c.ringFull) {
            // Fills the ring with kCapacity cable-0 events, each of which must still be accepted.
            for (uint32_t i = 0; i < core::MidiOutRing::kCapacity; ++i) {
                ASSERT_EQ(device.SendMIDIEvent(Header(0), 0x90, uint8_t(i & 0x7F), 0x40), kStatusSuccess);
            }
        }
        const uint32_t queued = device.MidiOutQueued();
        EXPECT_EQ(device.SendMIDIEvent(Header(c.cable), 0x91, 0x3C, 0x7F), c.status) << c.name;
        // The queued count grows only for an event routed to the unit. A cable-4 event, an
        // overflow and an unplugged unit all leave it unchanged.
        EXPECT_EQ(device.MidiOutQueued(), queued + (c.reachesUnit ? 1 : 0)) << c.name;
        EXPECT_EQ(device.HostMidiCount(), c.reachesSurface ? 1u : 0u) << c.name;

        device.Completions().DrainAll();
        const sim::MidiOutputLog played = device.SimUnit().MidiOutput();
        // The event carries the header in the top byte and 0x91 0x3C 0x7F below it, so cable 0
        // gives 0x09913C7F.
        const uint32_t event = uint32_t(Header(c.cable)) << 24 | 0x913C7F;
        EXPECT_EQ(!played.All().empty() && played.All().back() == event, c.reachesUnit) << c.name;
        // No case may play anything on cable 4, not even the cable-4 event.
        EXPECT_TRUE(played.Cable(4).empty()) << c.name;
    }
}

TEST(DeviceMidiOut, EventsQueuedWhileABlockIsOnTheBusLeaveInBlocksOfSixteen)
{
    constexpr sim::Cycles kLatency = 10;
    CoreMachine machine;
    TestPlatformDevice& device = machine.AddMainUnit();
    ASSERT_EQ(device.HandlePlugIn(), 0u);
    device.Completions().SetMode(sim::DeliveryMode::Scheduled);
    device.Completions().SetLatency(kLatency);
    device.SimUnit().ClearAccesses();

    std::vector<uint32_t> sent;
    // The first event leaves at once as a 4-byte block. The other 70 go as four blocks of 16
    // events (64 bytes each) and a last block of 6 events (24 bytes).
    for (uint32_t i = 0; i < 71; ++i) { // the first leaves at once, 70 queue behind it
        const uint8_t cable = uint8_t(i % 4);
        ASSERT_EQ(device.SendMIDIEvent(Header(cable), uint8_t(0x90 | cable), uint8_t(i), 0x7F), kStatusSuccess);
        sent.push_back(uint32_t(Header(cable)) << 24 | uint32_t(0x90 | cable) << 16 | i << 8 | 0x7F);
    }
    // Runs the simulated clock until the ring is empty, giving up after 1000 cycles.
    ASSERT_TRUE(machine.mClock.RunUntil([&] { return device.MidiOutQueued() == 0; }, 100 * kLatency));

    const std::vector<sim::UnitAccess> blocks = MidiOutBlocks(device);
    std::vector<size_t> lengths;
    for (const sim::UnitAccess& block : blocks) {
        lengths.push_back(block.mBytes.size());
    }
    EXPECT_EQ(lengths, (std::vector<size_t>{4, 64, 64, 64, 64, 24}));
    for (size_t i = 1; i < blocks.size(); ++i) {
        // Blocks exactly kLatency apart show that each block is written only when the previous one
        // completes.
        EXPECT_EQ(blocks[i].mCycle - blocks[i - 1].mCycle, kLatency) << "one block in flight, block " << i;
    }
    const sim::MidiOutputLog played = device.SimUnit().MidiOutput();
    EXPECT_EQ(played.All(), sent);
    // Cables cycle 0 to 3, so every fourth sent event belongs to one cable, and the per-cable log
    // must keep that order.
    for (uint8_t cable = 0; cable < 4; ++cable) {
        std::vector<uint32_t> onCable;
        for (size_t i = cable; i < sent.size(); i += 4) {
            onCable.push_back(sent[i]);
        }
        EXPECT_EQ(played.Cable(cable), onCable);
    }
}

TEST(DeviceMidiIn, SurfaceMidiGoesToTheHostOnCable4)
{
    CoreMachine machine;
    TestPlatformDevice& device = machine.AddMainUnit();
    device.SendToHost(0x90, 0x3C, 0x7F);
    device.SendToHost(0xF5, 0, 0);
    // The note on cable 4 is packed as 0x49903C7F, while the 0xF5 byte comes out as a zero event.
    EXPECT_EQ(device.HostMidi(), (std::vector<core::MIDIEvent>{0x49903C7F, 0}));
}

TEST(DeviceMidiIn, MidiRecordsAreDeliveredOnlyInWholeRecordsUpToTheBuffer)
{
    CoreMachine machine;
    TestPlatformDevice& device = machine.AddMainUnit();
    uint8_t* buffer = device.MidiReceiveBuffer();
    // 512 records of 8 bytes fill 4096 bytes. Quadlet 0 holds the event and the 0xEE filler in
    // quadlet 1 must never be delivered.
    for (uint32_t record = 0; record < 512; ++record) {
        const core::MIDIEvent event = 0x09900000u | record; // quadlet 0 in host order
        std::memcpy(buffer + record * 8, &event, 4);
        std::memset(buffer + record * 8 + 4, 0xEE, 4);
    }
    const struct {
        uint32_t count;
        uint32_t events;
    } cases[] = {{0, 0}, {4, 0}, {12, 0}, {8, 1}, {16, 2}, {4096, 512}, {4104, 0}, {0xFFFFFFF8u, 0}};
    for (const auto& c : cases) {
        const size_t before = device.HostMidi().size();
        device.OnMidiReceived(c.count);
        const std::vector<core::MIDIEvent> delivered = device.HostMidi();
        ASSERT_EQ(delivered.size() - before, c.events) << c.count;
        for (uint32_t i = 0; i < c.events; ++i) {
            // Every call parses from the buffer's start, so the i-th new event matches record i.
            EXPECT_EQ(delivered[before + i], 0x09900000u | i);
        }
    }
}

TEST(DeviceMidiIn, StatusRecordsFillTheStatusTableByHalves)
{
    // Each record holds a big-endian 16-bit index and then a 16-bit value. An even index fills the
    // low half of word index/2 and an odd index fills its high half, so half 127 gives word 63 =
    // 0x55660000.
    const uint8_t records[] = {
        0x00, 0x00, 0x12, 0x34, // half 0: low half of word 0
        0x00, 0x01, 0xAB, 0xCD, // half 1: its high half
        0x00, 0x80, 0xFF, 0xFF, // index 0x80: ignored
        0x00, 0xFF, 0xFF, 0xFF, // ignored
        0x00, 0x7F, 0x55, 0x66, // half 127: high half of word 63
    };
    const struct {
        const char* name;
        uint32_t count;
        uint32_t word0, word63;
    } cases[] = {
        {"whole records", sizeof records, 0xABCD1234, 0x55660000},
        {"a part record drops the write", sizeof records - 2, 0, 0},
        {"more than the buffer drops the write", 260, 0, 0},
        {"no records", 0, 0, 0},
    };
    // A count of 18 is not a whole number of records, and it drops even the whole records before
    // the partial one.
    for (const auto& c : cases) {
        CoreMachine machine;
        TestPlatformDevice& device = machine.AddExpansionUnit(0x000A000000000007ull);
        std::memcpy(device.AsyncStatusBuffer(), records, sizeof records);
        device.OnAsyncStatusReceived(c.count);
        EXPECT_EQ(device.UnitStatusWord(0), c.word0) << c.name;
        EXPECT_EQ(device.UnitStatusWord(63), c.word63) << c.name;
        // Word 62 is never written and must stay zero in every case.
        EXPECT_EQ(device.UnitStatusWord(62), 0u) << c.name;
    }
}

TEST(DeviceMidiIn, WhatTheUnitSendsReachesTheHostOnceItsAddressesAreWritten)
{
    CoreMachine machine;
    machine.AddHost();
    TestPlatformDevice& device = machine.AddExpansionUnit(0x000A000000000007ull);
    sim::Unit& unit = device.SimUnit();
    ASSERT_EQ(device.HandlePlugIn(), 0u);
    // Before StartMidi the unit's send returns no bus status at all.
    EXPECT_FALSE(unit.SendMidi({0x09903C7F}).has_value()) << "MIDI not started";

    ASSERT_EQ(device.StartMidi(), 0u);
    EXPECT_EQ(unit.SendMidi({0x09903C7F, 0x1B074000}), sim::BusStatus::Complete);
    // The 0x80 record is ignored here too, so only halves 0 and 1 change word 0.
    EXPECT_EQ(unit.SendStatus({{0, 0x1234}, {1, 0xABCD}, {0x80, 0xFFFF}}), sim::BusStatus::Complete);
    EXPECT_EQ(device.HostMidi(), (std::vector<core::MIDIEvent>{0x09903C7F, 0x1B074000}));
    EXPECT_EQ(device.UnitStatusWord(0), 0xABCD1234u);

    ASSERT_EQ(device.HandleUnPlug(), 0u);
    // After unplugging, the host holds none of the device's address ranges.
    EXPECT_EQ(machine.mHost->RangeCount(), 0u);
}

