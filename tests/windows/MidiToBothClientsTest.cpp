// MIDI from a main unit with both kernel clients attached: each event goes
// to the direct-call client first, then to the WDM client, before the next
// event goes to either, and both are given the same bytes.
#include "rig/directcall/DirectCallClient.h"
#include "tests/windows/driver/WdmClientMachine.h"

#include "busdriver/core/MidiEvent.h"

#include <gtest/gtest.h>

#include <array>
#include <mutex>
#include <ostream>
#include <vector>

namespace {

using wintest::kMainGuid;
using wintest::WdmClientMachine;

enum class Receiver { DirectCall, Wdm };

// One delivery as a client saw it: the cable and the MIDI bytes, zero-padded.
struct Delivery {
    Receiver mReceiver;
    uint8_t mCable;
    std::array<uint8_t, 3> mBytes;
    bool operator==(const Delivery&) const = default;
};

void PrintTo(const Delivery& delivery, std::ostream* out)
{
    *out << (delivery.mReceiver == Receiver::DirectCall ? "direct-call" : "WDM") << " cable " << int(delivery.mCable)
         << std::hex;
    for (uint8_t byte : delivery.mBytes) {
        *out << ' ' << int(byte);
    }
    *out << std::dec;
}

// What both clients' MIDI callbacks append to, in the order they run.
struct DeliveryLog {
    std::mutex mLock;
    std::vector<Delivery> mEntries;
    void Append(const Delivery& delivery)
    {
        std::lock_guard guard(mLock);
        mEntries.push_back(delivery);
    }
};

Delivery AsDelivered(Receiver receiver, core::MIDIEvent event)
{
    const core::MidiBytes split = core::SplitMIDIEvent(event);
    Delivery delivery{receiver, split.cable, {}};
    for (uint8_t i = 0; i < split.count; ++i) {
        delivery.mBytes[i] = split.bytes[i];
    }
    return delivery;
}

TEST(MidiToBothClients, EachEventReachesTheDirectCallClientFirstThenTheWdmClientWithTheSameBytes)
{
    sim::Unit unit(sim::MainUnitIdentity(kMainGuid));
    WdmClientMachine dm;
    kernel::DeviceObject* physical = dm.mMachine.PlugUnit(unit);
    ASSERT_NE(physical, nullptr);
    dm.mMachine.Clock().RunFor(sim::kCyclesPerSecond);
    wdmclient::WdmTestClient* wdm = dm.Client(unit);
    ASSERT_NE(wdm, nullptr);
    ASSERT_TRUE(wdm->Started());
    directcall::DirectCallClient direct(dm.mMachine.Kernel());
    ASSERT_TRUE(direct.Attach(physical));
    ASSERT_TRUE(direct.Open({}));
    direct.Start(protocol::kStartMidi);

    DeliveryLog log;
    direct.mOnMidi = [&log](const std::array<uint8_t, 4>& packet) {
        log.Append({Receiver::DirectCall, uint8_t(packet[0] >> 4), {packet[1], packet[2], packet[3]}});
    };
    wdm->mOnMidiIn = [&log](uint32_t event) { log.Append(AsDelivered(Receiver::Wdm, event)); };

    // One write of the unit's records, on both cables the client takes; each
    // event is a whole message, so the client's parser makes one packet of it.
    const std::vector<core::MIDIEvent> events = {
        core::MakeMIDIEvent(0, 0x9, 0x90, 0x3C, 0x7F), // note on
        core::MakeMIDIEvent(1, 0xC, 0xC1, 0x05, 0x00), // program change
        core::MakeMIDIEvent(1, 0xF, 0xF8, 0x00, 0x00), // clock
        core::MakeMIDIEvent(0, 0xB, 0xB0, 0x07, 0x64), // control change
        core::MakeMIDIEvent(0, 0x8, 0x80, 0x3C, 0x00), // note off
    };
    ASSERT_TRUE(unit.SendMidi(events).has_value());
    dm.mMachine.Clock().RunFor(800);

    std::vector<Delivery> expected;
    for (core::MIDIEvent event : events) {
        expected.push_back(AsDelivered(Receiver::DirectCall, event));
        expected.push_back(AsDelivered(Receiver::Wdm, event));
    }
    {
        std::lock_guard guard(log.mLock);
        EXPECT_EQ(log.mEntries, expected);
    }

    direct.mOnMidi = nullptr;
    wdm->mOnMidiIn = nullptr;
    EXPECT_EQ(dm.mMachine.RemoveUnit(unit), kernel::STATUS_SUCCESS);
    direct.Release();
    EXPECT_TRUE(dm.UnloadBalanced());
}

} // namespace
