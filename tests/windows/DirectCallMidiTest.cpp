// MIDI between the unit and the direct-call client: the unit's events
// parsed per cable into the client's packets, and the client's packets
// coded into events for the unit.
#include "busdriver/windows/AudioClientInterface.h"

#include "busdriver/core/MidiEvent.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using Packet = std::array<uint8_t, 4>;

// The interface alone, with the client's MIDI state opened to the tests and
// the events it would hand the unit recorded.
class MidiClient : public windows::AudioClientInterface {
public:
    // Starts with the callback pointed at OnMidi, MIDI started and all eight cable bits set on
    // both sides, so each test narrows only what it needs through Enable.
    MidiClient()
    {
        mMidiCallback = &MidiClient::OnMidi;
        mMidiContext = this;
        mMidiStarted = true;
        mMidiInCables = 0xFF;
        mMidiOutCables = 0xFF;
    }
    void Enable(bool started, uint32_t inCables, uint32_t outCables)
    {
        mMidiStarted = started;
        mMidiInCables = inCables;
        mMidiOutCables = outCables;
    }
    // Stands in for the unit's event ring. Each accepted word is recorded and uses one unit of
    // mRoomLeft; once that reaches zero, every word is refused with a nonzero result, as a full
    // ring would refuse it.
    uint32_t PutMIDIEvent(const uint32_t* event) override
    {
        if (mRoomLeft == 0) {
            return 99;
        }
        --mRoomLeft;
        mSent.push_back(*event);
        return 0;
    }
    // Records each packet the interface hands the client; every packet the tests expect arrives
    // with kind 1.
    static uint32_t OnMidi(uint32_t kind, const uint8_t* packet, void* context)
    {
        EXPECT_EQ(kind, 1u);
        static_cast<MidiClient*>(context)->mReceived.push_back({packet[0], packet[1], packet[2], packet[3]});
        return 0;
    }
    // The bytes as the unit would send them: one event per byte.
    void FromUnit(uint8_t cable, const std::vector<uint8_t>& bytes)
    {
        // Each event carries one byte with kind 0xF and zeros after it, so the interface must
        // build whole messages and running status across events.
        for (uint8_t byte : bytes) {
            DeliverToDirectCallClient(core::MakeMIDIEvent(cable, 0xF, byte, 0, 0));
        }
    }
    uint32_t Send(const std::vector<Packet>& packets)
    {
        // Each packet fills the first four bytes of a 16-byte record and the other twelve stay
        // 0xCC; since no expected word holds 0xCC, the tests show that only those four bytes are
        // read.
        std::vector<uint8_t> records(packets.size() * 16, 0xCC);
        for (size_t i = 0; i < packets.size(); ++i) {
            std::copy(packets[i].begin(), packets[i].end(), records.begin() + long(i * 16));
        }
        // The result is the count of packets consumed, which the out tests compare with
        // OutCase::count.
        return SendPackets(uint32_t(packets.size()), records.data());
    }

    std::vector<Packet> mReceived;
    std::vector<uint32_t> mSent;
    // Far more room than any case sends; the ring test lowers it to force a refusal.
    uint32_t mRoomLeft = 1000;
};

struct InCase {
    const char* name;
    uint8_t cable;
    std::vector<uint8_t> bytes;
    std::vector<Packet> expected;
};

TEST(DirectCallMidiIn, TheUnitsBytesReachTheClientAsPackets)
{
    // The first byte of each packet carries the cable in its high nibble, so cable 1 gives 0x10
    // and cable 2 gives 0x20. Short messages are padded with zeros: a program change has one data
    // byte, so C3 05 becomes {0x00, 0xC3, 0x05, 0}. A SysEx is cut into packets of three bytes,
    // and a data byte with no status yields nothing.
    const InCase cases[] = {
        {"a note and its running status", 1, {0x90, 0x40, 0x7F, 0x41, 0x7F}, {{0x10, 0x90, 0x40, 0x7F}, {0x10, 0x90, 0x41, 0x7F}}},
        {"a program change runs on", 0, {0xC3, 0x05, 0x06}, {{0x00, 0xC3, 0x05, 0}, {0x00, 0xC3, 0x06, 0}}},
        {"a SysEx in threes", 2, {0xF0, 0x01, 0x02, 0x03, 0xF7}, {{0x20, 0xF0, 0x01, 0x02}, {0x20, 0x03, 0xF7, 0}}},
        {"a real-time byte inside a SysEx", 0, {0xF0, 0x01, 0xF8, 0x02, 0xF7},
         {{0x00, 0xF8, 0, 0}, {0x00, 0xF0, 0x01, 0x02}, {0x00, 0xF7, 0, 0}}},
        {"an empty SysEx", 3, {0xF0, 0xF7}, {{0x30, 0xF0, 0xF7, 0}}},
        {"a SysEx ended by a status", 0, {0xF0, 0x01, 0x90, 0x40, 0x7F},
         {{0x00, 0xF0, 0x01, 0x90}, {0x00, 0x90, 0x40, 0x7F}}},
        {"a data byte while idle", 5, {0x40, 0x7F}, {}},
        {"system messages clear the running status", 0, {0x90, 0xF1, 0x22, 0x40, 0xF2, 0x01, 0x02, 0xF6},
         {{0x00, 0xF1, 0x22, 0}, {0x00, 0xF2, 0x01, 0x02}, {0x00, 0xF6, 0, 0}}},
        {"cable 9 is dropped", 9, {0x90, 0x40, 0x7F}, {}},
    };
    for (const InCase& c : cases) {
        // A fresh client for each case, so no running status or SysEx state carries from one case
        // to the next.
        MidiClient client;
        client.FromUnit(c.cable, c.bytes);
        EXPECT_EQ(client.mReceived, c.expected) << c.name;
    }
}

TEST(DirectCallMidiIn, EachCableKeepsItsOwnRunningStatus)
{
    MidiClient client;
    // A whole note event on cable 0, and a byte split across events on cable 1.
    client.DeliverToDirectCallClient(core::MakeMIDIEvent(0, 9, 0x90, 0x40, 0x7F));
    // Cable 0's running status 0x90 comes from a whole event, then cable 1's B0 07 is left
    // waiting. Next, 41 10 on cable 0 still completes under 0x90, and 64 finishes cable 1's B0 07
    // 64, so neither cable disturbs the other.
    client.FromUnit(1, {0xB0, 0x07});
    client.FromUnit(0, {0x41, 0x10});
    client.FromUnit(1, {0x64, 0x08, 0x01});
    const std::vector<Packet> expected = {
        {0x00, 0x90, 0x40, 0x7F}, {0x00, 0x90, 0x41, 0x10}, {0x10, 0xB0, 0x07, 0x64}, {0x10, 0xB0, 0x08, 0x01}};
    EXPECT_EQ(client.mReceived, expected);
}

TEST(DirectCallMidiIn, NothingReachesAClientThatDidNotAskForIt)
{
    MidiClient client;
    // Only cable 0's input bit is set, so the note on cable 1 is dropped.
    client.Enable(true, 0x1, 0xFF);
    client.FromUnit(1, {0x90, 0x40, 0x7F}); // cable not enabled
    client.Enable(false, 0xFF, 0xFF);
    client.FromUnit(0, {0x90, 0x40, 0x7F}); // MIDI not started
    EXPECT_TRUE(client.mReceived.empty());
    // The parsers ran meanwhile: running status goes on once started.
    client.Enable(true, 0xFF, 0xFF);
    // 0x41 0x7F arrive with no status byte, so they can only become a note under the 0x90 parsed
    // while MIDI was stopped.
    client.FromUnit(0, {0x41, 0x7F});
    EXPECT_EQ(client.mReceived, (std::vector<Packet>{{0x00, 0x90, 0x41, 0x7F}}));
}

struct OutCase {
    const char* name;
    uint32_t outCables;
    std::vector<Packet> packets;
    std::vector<uint32_t> words;
    uint32_t count;
};

TEST(DirectCallMidiOut, TheClientsPacketsBecomeTheUnitsEvents)
{
    // Each expected word is the cable in its top nibble, a kind in the next nibble, then the three
    // bytes: {0x10, 0x91, 0x40, 0x7F} gives cable 1 and kind 9, so 0x1991407F. In the SysEx cases
    // the kind is 0x4 for a start or middle, 0x6 and 0x7 for ends of two and three bytes, and 0x5
    // for the lone F8. Type 2 and F4 packets are counted without a word, but a packet on a
    // disabled cable is not counted.
    const OutCase cases[] = {
        {"a note", 0xFF, {{0x10, 0x91, 0x40, 0x7F}}, {0x1991407F}, 1},
        {"a SysEx over two packets", 0xFF, {{0x00, 0xF0, 0x01, 0x02}, {0x00, 0x03, 0xF7, 0}},
         {0x04F00102, 0x0603F700}, 2},
        {"a short SysEx in one", 0xFF, {{0x00, 0xF0, 0x01, 0xF7}}, {0x07F001F7}, 1},
        {"type 2 is counted, not sent", 0xFF, {{0x02, 0x90, 0x40, 0x7F}}, {}, 1},
        {"a disabled cable is skipped", 0x1, {{0x10, 0x90, 0x40, 0x7F}, {0x00, 0x80, 0x40, 0}}, {0x08804000}, 1},
        {"cable 4 goes on as any other", 0xFF, {{0x40, 0xB0, 0x10, 0x01}}, {0x4BB01001}, 1},
        {"F4 is counted, not sent", 0xFF, {{0x00, 0xF4, 0, 0}}, {}, 1},
        {"F8 inside a SysEx", 0xFF, {{0x00, 0xF0, 0x01, 0x02}, {0x00, 0xF8, 0, 0}, {0x00, 0x03, 0x04, 0xF7}},
         {0x04F00102, 0x05F80000, 0x070304F7}, 3},
    };
    for (const OutCase& c : cases) {
        MidiClient client;
        // Input stays fully enabled; only the output mask varies per case.
        client.Enable(true, 0xFF, c.outCables);
        EXPECT_EQ(client.Send(c.packets), c.count) << c.name;
        EXPECT_EQ(client.mSent, c.words) << c.name;
    }
}

TEST(DirectCallMidiOut, AFullRingEndsTheCallAndTheRefusedPacketCanBeSentAgain)
{
    MidiClient client;
    // One word of room: the SysEx start is taken, its end is refused, and the call stops there and
    // returns 1 without trying the note.
    client.mRoomLeft = 1;
    // The SysEx's end is refused: sent again, it still ends the SysEx.
    const std::vector<Packet> sysEx = {{0x00, 0xF0, 0x01, 0x02}, {0x00, 0x03, 0xF7, 0}, {0x00, 0x90, 0x40, 0x7F}};
    EXPECT_EQ(client.Send(sysEx), 1u);
    client.mRoomLeft = 10;
    // The resend begins with the refused end and still yields 0x0603F700, so the refusal left the
    // outgoing SysEx state where the accepted start put it.
    EXPECT_EQ(client.Send({sysEx[1], sysEx[2]}), 2u);
    EXPECT_EQ(client.mSent, (std::vector<uint32_t>{0x04F00102, 0x0603F700, 0x0990407F}));
}

} // namespace
