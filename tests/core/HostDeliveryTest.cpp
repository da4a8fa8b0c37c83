// What a device hands its host's clients: the unit's MIDI and the surface's
// output take turns, so no client callback is entered by both at once and a
// run of the unit's reaches the client unbroken; and nothing is handed on
// under the driver lock.
#include "tests/core/support/CoreMachine.h"
#include "tests/core/support/HostMidiStream.h"
#include "tests/platform/kernel/VerifierCapture.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace coretest;

namespace {

constexpr char kIdentityRequest[] = "F0 7E 00 06 01 F7";

void FillMidiReceived(TestPlatformDevice& device, const std::vector<core::MIDIEvent>& events)
{
    uint8_t* buffer = device.MidiReceiveBuffer();
    for (size_t i = 0; i < events.size(); ++i) {
        std::memcpy(buffer + 8 * i, &events[i], 4);
    }
}

std::vector<core::MIDIEvent> AnswerTo(const char* hex)
{
    CoreMachine machine;
    TestPlatformDevice& device = machine.AddMainUnit();
    EXPECT_EQ(device.HandlePlugIn(), 0u);
    SendHostMidi(device, hex);
    return device.HostMidi();
}

} // namespace

TEST(HostDelivery, TheSurfacesAnswerWaitsUntilTheUnitsSysExHasGoneOnWhole)
{
    const std::vector<core::MIDIEvent> answer = AnswerTo(kIdentityRequest);
    ASSERT_FALSE(answer.empty());

    CoreMachine machine;
    TestPlatformDevice& device = machine.AddMainUnit();
    ASSERT_EQ(device.HandlePlugIn(), 0u);
    // One write of the unit's: a SysEx on the surface's cable.
    std::vector<uint8_t> bytes = {0xF0};
    for (uint8_t i = 0; i < 60; ++i) {
        bytes.push_back(i);
    }
    bytes.push_back(0xF7);
    const std::vector<core::MIDIEvent> sysEx = PackHostMidi(bytes);
    FillMidiReceived(device, sysEx);

    // The host's callback: at the SysEx's first event a host asks the
    // surface from another thread, and that thread is let finish before the
    // callback returns.
    std::atomic<uint32_t> inside{0};
    std::atomic<uint32_t> mostInside{0};
    std::atomic<bool> asked{false};
    device.SetHostMidiObserver([&](core::MIDIEvent) {
        const uint32_t now = inside.fetch_add(1) + 1;
        uint32_t most = mostInside.load();
        while (now > most && !mostInside.compare_exchange_weak(most, now)) {
        }
        if (!asked.exchange(true)) {
            std::thread host([&] { SendHostMidi(device, kIdentityRequest); });
            host.join();
        }
        inside.fetch_sub(1);
    });
    device.OnMidiReceived(uint32_t(8 * sysEx.size()));
    device.SetHostMidiObserver({});

    EXPECT_EQ(mostInside.load(), 1u) << "the callback was entered twice at once";
    std::vector<core::MIDIEvent> expected = sysEx;
    expected.insert(expected.end(), answer.begin(), answer.end());
    EXPECT_EQ(device.HostMidi(), expected);
}

TEST(HostDelivery, AnEventHandedOnUnderTheDriverLockIsOneVerifierFailure)
{
    CoreMachine machine;
    TestPlatformDevice& device = machine.AddMainUnit();
    FillMidiReceived(device, {core::MakeMIDIEvent(0, 0x9, 0x90, 0x3C, 0x7F)});
    kerneltest::VerifierCapture verifier;
    {
        std::lock_guard guard(machine.mDriver.Lock());
        device.OnMidiReceived(8);
    }
    EXPECT_EQ(verifier.mMessages, std::vector<std::string>{"DeliverMIDIToHost under the driver lock"});
    EXPECT_EQ(device.HostMidi().size(), 1u);
}
