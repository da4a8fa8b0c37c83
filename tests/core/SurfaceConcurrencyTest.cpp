// Scans on the completion path and a host's native stream from another
// thread, together: the surface ends as a serial run leaves it, and each
// reply reaches the host whole.
#include "tests/core/support/HostMidiStream.h"
#include "tests/core/support/StreamingMain.h"
#include "tests/core/support/SurfaceSupport.h"

#include "busdriver/core/HostMidiDispatch.h"
#include "busdriver/core/NativeSurfaceIds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

using namespace coretest;

namespace {

// LEDs on and off, two text writes, fader pairs, an identity request.
const char* const kRound =
    "F0 7D 56 58 02 03 01 F7 F0 7D 56 58 13 05 01 F7 F0 7D 56 58 02 03 00 F7 "
    "F0 7D 56 58 05 00 48 65 6C 6C 6F F7 F0 7D 56 58 18 38 00 00 04 01 F7 "
    "BF 42 40 BF 52 70 BF 4B 7F BF 5B 70 F0 7E 00 06 01 F7 F0 7D 56 58 01 15 01 F7";

} // namespace

TEST(SurfaceConcurrency, ScansAndAHostStreamEndAsASerialRunLeavesThem)
{
    StreamSetup setup;
    StreamingMain m(setup);
    ASSERT_TRUE(m.harness.RunUntilLocked(LockBound(setup.mRate, setup.mFrames)));
    m.device.SetHostMidiObserver({});

    std::atomic<bool> stop{false};
    std::atomic<uint32_t> rounds{0};
    // The host sends at most one round per step of the clock, as a host at
    // MIDI speed would: unpaced, a thread the scheduler favours could fill
    // the surface's output ring faster than the scans empty it.
    std::atomic<uint32_t> allowed{0};
    std::thread host([&] {
        const std::vector<uint8_t> bytes = HexBytes(kRound);
        while (!stop.load()) {
            if (rounds.load() >= allowed.load()) {
                std::this_thread::yield();
                continue;
            }
            SendHostMidi(m.device, bytes);
            rounds.fetch_add(1);
        }
    });
    // A few seconds of virtual time with a hand on the surface.
    for (uint32_t step = 0; step < 200 || rounds.load() < 20; ++step) {
        allowed.fetch_add(1);
        step % 2 == 0 ? PressButton(m.unit(), 0x0C) : ReleaseButton(m.unit(), 0x0C);
        m.clock().RunFor(sim::CyclesFromMilliseconds(10));
    }
    stop = true;
    host.join();
    m.clock().RunFor(sim::CyclesFromMilliseconds(20));

    CapturedSurface serial;
    const std::vector<core::MIDIEvent> events = PackHostMidi(kRound);
    for (uint32_t r = 0; r < rounds.load(); ++r) {
        for (const core::MIDIEvent event : events) {
            core::DispatchHostMidi(serial.surface(), event);
        }
    }
    const core::SurfaceEmulator& live = m.device.Surface();
    EXPECT_EQ(std::memcmp(live.mLedState, serial.surface().mLedState, sizeof live.mLedState), 0);
    EXPECT_EQ(std::memcmp(live.mDisplay, serial.surface().mDisplay, sizeof live.mDisplay), 0);
    EXPECT_EQ(std::memcmp(live.mHostFader, serial.surface().mHostFader, sizeof live.mHostFader), 0);
    EXPECT_EQ(live.mNativeState, 0u);
    EXPECT_EQ(live.mNativeParamCount, 0u);
    EXPECT_EQ(m.device.SurfaceOutputDropped(), 0u);

    // Each identity reply arrived as five groups in a row.
    const std::vector<core::MIDIEvent> midi = m.device.HostMidi();
    uint32_t replies = 0;
    for (size_t i = 0; i < midi.size(); ++i) {
        if ((midi[i] & 0xFFFFFF) != 0xF07E00) {
            continue;
        }
        ++replies;
        ASSERT_LE(i + 5, midi.size());
        for (size_t g = 1; g < 5; ++g) {
            const uint8_t* reply = core::kNativeIdentityReply + 3 * g;
            EXPECT_EQ(midi[i + g] & 0xFFFFFF, uint32_t(reply[0]) << 16 | uint32_t(reply[1]) << 8 | reply[2]);
        }
    }
    EXPECT_EQ(replies, rounds.load());
}
