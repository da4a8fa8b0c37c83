// The unit's MIDI while the drainer that hands it to the host is held up in a
// client's callback on another thread: the address range's writer, at
// DISPATCH_LEVEL, never waits for room in the MIDI-in ring.
#include "tests/windows/support/WinMachine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <thread>
#include <vector>

namespace {

constexpr uint64_t kOverflowUnitGuid = 0x0001F20000000042ull;

using wintest::TestVexaDevice;

constexpr uint32_t kOverflowRecordsPerWrite = 64;
constexpr uint32_t kOverflowWrites = 40; // more than the ring holds while nothing drains

uint32_t OverflowEvent(uint32_t n) { return 0x19900000u | (n & 0x7FFF); }

TEST(MidiInOverflow, AWriterFindingTheRingFullReturnsAtOnceAndTheRecordsThatFitArriveInOrder)
{
    wintest::WinMachine m(sim::ExpansionUnitIdentity(kOverflowUnitGuid));
    TestVexaDevice& device = m.StartedDevice();
    ASSERT_EQ(device.HandlePlugIn(), core::kResultOk);
    ASSERT_EQ(device.StartMidi(), core::kResultOk);
    m.mClock.RunFor(100);
    m.TakeLog();

    // A client thread's delivery of the first record holds the drainer's run.
    std::promise<void> held;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    device.mOnDeliver = [&, first = true](core::MIDIEvent) mutable {
        if (first) {
            first = false;
            held.set_value();
            released.wait();
        }
    };
    std::thread client([&] {
        const uint32_t event = OverflowEvent(0);
        std::memcpy(device.MidiReceiveBuffer(), &event, sizeof event);
        device.OnMidiReceived(8);
    });
    held.get_future().wait();

    auto writer = std::async(std::launch::async, [&] {
        for (uint32_t write = 0; write < kOverflowWrites; ++write) {
            std::vector<uint32_t> events;
            for (uint32_t r = 0; r < kOverflowRecordsPerWrite; ++r) {
                events.push_back(OverflowEvent(1 + write * kOverflowRecordsPerWrite + r));
            }
            m.mUnit.SendMidi(events);
        }
    });
    // Bounds the test where a writer would wait for the held drainer.
    const bool returned = writer.wait_for(std::chrono::seconds(20)) == std::future_status::ready;
    EXPECT_TRUE(returned) << "the writer waits for room";
    const uint32_t dropped = device.MidiInDropped();
    release.set_value();
    writer.get();
    client.join();
    device.mOnDeliver = {};

    const uint32_t sent = 1 + kOverflowWrites * kOverflowRecordsPerWrite;
    EXPECT_GT(dropped, 0u);
    const std::vector<core::MIDIEvent>& delivered = device.Delivered();
    ASSERT_EQ(delivered.size() + dropped, sent);
    for (uint32_t n = 0; n < delivered.size(); ++n) {
        ASSERT_EQ(delivered[n], OverflowEvent(n)) << n;
    }
    EXPECT_NE(m.TakeLog().find("MIDI in full: dropped"), std::string::npos);
    ASSERT_EQ(device.HandleUnPlug(), core::kResultOk);
}

} // namespace
