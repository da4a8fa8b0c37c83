// MIDI from a main unit with both kernel clients attached: each event goes
// to the direct-call client first, then to the WDM client, before the next
// event goes to either, and both are given the same bytes; what the surface
// answers meanwhile waits until the unit's run has reached them whole.
#include "rig/directcall/DirectCallClient.h"
#include "tests/windows/driver/WdmClientMachine.h"

#include "busdriver/core/MidiEvent.h"
#include "tests/core/support/HostMidiStream.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <mutex>
#include <ostream>
#include <thread>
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

// Each event as both clients are to see it: the direct-call client first.
std::vector<Delivery> ToBoth(const std::vector<core::MIDIEvent>& events)
{
    std::vector<Delivery> deliveries;
    for (core::MIDIEvent event : events) {
        deliveries.push_back(AsDelivered(Receiver::DirectCall, event));
        deliveries.push_back(AsDelivered(Receiver::Wdm, event));
    }
    return deliveries;
}

} // namespace

// A main unit with the WDM client bound and the direct-call client taking
// MIDI as its plan says.
class MidiToBothClients : public testing::Test {
protected:
    void Attach(const directcall::ClientPlan& plan)
    {
        kernel::DeviceObject* physical = dm.mMachine.PlugUnit(unit);
        ASSERT_NE(physical, nullptr);
        dm.mMachine.Clock().RunFor(sim::kCyclesPerSecond);
        wdm = dm.Client(unit);
        ASSERT_NE(wdm, nullptr);
        ASSERT_TRUE(wdm->Started());
        ASSERT_TRUE(direct.Attach(physical));
        ASSERT_TRUE(direct.Open(plan));
        direct.Start(protocol::kStartMidi);
    }
    void Remove()
    {
        direct.mOnMidi = nullptr;
        wdm->mOnMidiIn = nullptr;
        EXPECT_EQ(dm.mMachine.RemoveUnit(unit), kernel::STATUS_SUCCESS);
        direct.Release();
        EXPECT_TRUE(dm.UnloadBalanced());
    }

    sim::Unit unit{sim::MainUnitIdentity(kMainGuid)};
    WdmClientMachine dm;
    wdmclient::WdmTestClient* wdm = nullptr;
    directcall::DirectCallClient direct{dm.mMachine.Kernel()};
};

TEST_F(MidiToBothClients, EachEventReachesTheDirectCallClientFirstThenTheWdmClientWithTheSameBytes)
{
    ASSERT_NO_FATAL_FAILURE(Attach({}));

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

    {
        std::lock_guard guard(log.mLock);
        EXPECT_EQ(log.mEntries, ToBoth(events));
    }
    Remove();
}

TEST_F(MidiToBothClients, TheSurfacesAnswerWaitsUntilTheUnitsSysExOnItsCableHasReachedBothWhole)
{
    directcall::ClientPlan plan;
    plan.mMidiInCables = plan.mMidiOutCables = 1u << 4;
    ASSERT_NO_FATAL_FAILURE(Attach(plan));

    // Both callbacks count who is inside; at the unit's first event the
    // direct-call client asks the surface for its identity from another
    // thread, which is let finish before the callback returns.
    DeliveryLog log;
    std::atomic<uint32_t> inside{0};
    std::atomic<uint32_t> mostInside{0};
    std::atomic<bool> asked{false};
    auto enter = [&] {
        const uint32_t now = inside.fetch_add(1) + 1;
        uint32_t most = mostInside.load();
        while (now > most && !mostInside.compare_exchange_weak(most, now)) {
        }
    };
    direct.mOnMidi = [&](const std::array<uint8_t, 4>& packet) {
        enter();
        log.Append({Receiver::DirectCall, uint8_t(packet[0] >> 4), {packet[1], packet[2], packet[3]}});
        if (!asked.exchange(true)) {
            std::thread host([&] { direct.SendMidi({{0x40, 0xF0, 0x7E, 0x00}, {0x40, 0x06, 0x01, 0xF7}}); });
            host.join();
        }
        inside.fetch_sub(1);
    };
    wdm->mOnMidiIn = [&](uint32_t event) {
        enter();
        log.Append(AsDelivered(Receiver::Wdm, event));
        inside.fetch_sub(1);
    };

    std::vector<uint8_t> bytes = {0xF0};
    for (uint8_t i = 0; i < 60; ++i) {
        bytes.push_back(i);
    }
    bytes.push_back(0xF7);
    const std::vector<core::MIDIEvent> sysEx = coretest::PackHostMidi(bytes);
    ASSERT_TRUE(unit.SendMidi(sysEx).has_value());
    dm.mMachine.Clock().RunFor(800);

    EXPECT_EQ(mostInside.load(), 1u) << "a client's callback was entered twice at once";
    std::vector<Delivery> entries;
    {
        std::lock_guard guard(log.mLock);
        entries = log.mEntries;
    }
    const std::vector<Delivery> expected = ToBoth(sysEx);
    ASSERT_GT(entries.size(), expected.size()) << "the surface answered";
    EXPECT_EQ(std::vector<Delivery>(entries.begin(), entries.begin() + expected.size()), expected);
    // The answer follows, each event to both in turn.
    for (size_t i = expected.size(); i + 1 < entries.size(); i += 2) {
        EXPECT_EQ(entries[i].mReceiver, Receiver::DirectCall);
        EXPECT_EQ(entries[i + 1].mReceiver, Receiver::Wdm);
        EXPECT_EQ(entries[i].mBytes, entries[i + 1].mBytes);
    }
    Remove();
}
