/*
 * Tests the status decode of a plugged-in main unit. Each buffer delivers (index, value) pairs
 * through PutStatusPairs, and DecodeUnitStatus then runs one scan. The tests check the settings
 * blocks, status fields, change notifications, log lines, resync counts and the LED and fader
 * sweeps that follow. Every test builds a fresh PluggedMain, so no state is shared between cases.
 */
#include "tests/core/support/CoreMachine.h"
#include "tests/core/support/CoreTestText.h"

#include "protocol/ValueCodes.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace coretest;

namespace {

struct PluggedMain {
    // Plugging in must report 0; otherwise every later expectation runs on a unit that failed to
    // attach.
    PluggedMain() : device(machine.AddMainUnit()) { EXPECT_EQ(device.HandlePlugIn(), 0u); }

    // One buffer whose frames carry these pairs.
    void Buffer(const std::vector<std::pair<uint32_t, uint32_t>>& pairs)
    {
        // The pairs have to be in place before the decode, because each Buffer call stands for
        // exactly one received buffer.
        device.PutStatusPairs(pairs);
        device.DecodeUnitStatus();
    }

    CoreMachine machine;
    // Members are initialised in declaration order. The machine must therefore stay declared above
    // this reference, which is bound to the unit the machine creates.
    TestPlatformDevice& device;
};

} // namespace

TEST(StatusScan, RunsOnceEnoughFramesHavePassed)
{
    const struct {
        uint32_t rate, frames, scanEvery;
    } cases[] = {{48000, 32, 8}, {44100, 32, 7}, {96000, 64, 8}, {48000, 256, 1}, {88200, 2048, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rate);
        PluggedMain m;
        m.device.SetScanQuantities(c.rate, c.frames);
        // Three full scan periods are run, so a drift in the period would show up by the last
        // buffer.
        for (uint32_t buffer = 1; buffer <= 3 * c.scanEvery; ++buffer) {
            m.Buffer({{0, 0}});
            // No remainder carries over from one scan to the next.
            EXPECT_EQ(m.device.SurfaceSteps(), buffer / c.scanEvery) << "buffer " << buffer;
        }
    }
}

TEST(StatusScan, RateAndClockWord)
{
    const struct Case {
        uint32_t last, now;
        uint32_t rate, clock;
        uint32_t notifies;
        bool logged;
    } cases[] = {
        {.last = 0x101, .now = 0x201, .rate = 48000, .clock = 1, .notifies = 1, .logged = true},
        {.last = 0x201, .now = 0x303, .rate = 48000, .clock = 3, .notifies = 1, .logged = true},
        {.last = 0x101, .now = 0x8204, .rate = 96000, .clock = 4, .notifies = 1, .logged = true},
        {.last = 0x101, .now = 0x10101, .rate = 44100, .clock = 1, .notifies = 0, .logged = false},
        {.last = 0x101, .now = 0x105, .rate = 44100, .clock = 1, .notifies = 1, .logged = true},
        {.last = 0x201, .now = 0x201, .rate = 48000, .clock = 1, .notifies = 0, .logged = false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.last << " -> " << c.now);
        PluggedMain m;
        m.device.SetScanQuantities(48000, 256);
        // The first buffer sets the previous word, and the drain drops its log. Only the second
        // buffer's log line is then checked.
        m.Buffer({{52, c.last}});
        DrainLog(m.device);
        const uint32_t notifies = m.device.StatusChangeCount();

        m.Buffer({{52, c.now}});
        // The new rate and clock must reach the stored, working and applied blocks alike.
        for (const auto* block :
             {&m.device.StoredSettings(), &m.device.WorkingSettings(), &m.device.AppliedSettings()}) {
            EXPECT_EQ(block->mSampleRate, c.rate);
            EXPECT_EQ(block->mClockSource, c.clock);
        }
        EXPECT_EQ(m.device.Status().mSampleRate, c.rate);
        EXPECT_EQ(m.device.Status().mActiveClock, c.clock);
        EXPECT_EQ(m.device.StreamRate(), c.rate);
        EXPECT_EQ(m.device.StreamClock(), c.clock);
        EXPECT_EQ(m.device.StatusChangeCount() - notifies, c.notifies);
        char line[64];
        // The expected text masks the new word with 0x8307. In the 0x101 to 0x10101 case nothing
        // is logged or notified, and the rate reads 44100.
        std::snprintf(line, sizeof line, "New sample rate/clock: 0x%08X", c.now & 0x8307);
        EXPECT_EQ(DrainLog(m.device).find(line) != std::string::npos, c.logged);
    }
}

TEST(StatusScan, UnitFlagsWordRequestsAResync)
{
    PluggedMain m;
    m.device.SetScanQuantities(48000, 256);
    const struct {
        uint32_t word;
        uint32_t reinitialisations;
    } steps[] = {{0x40, 1}, {0x40, 1}, {0x41, 2}, {0x20, 2}, {0x80, 3}, {0x04, 4}, {0x02, 4}};
    for (const auto& s : steps) {
        m.Buffer({{53, s.word}});
        EXPECT_EQ(m.device.Reinitialisations(), s.reinitialisations) << std::hex << s.word;
    }
    EXPECT_TRUE(m.device.IsStreamBroken());
}

TEST(StatusScan, MidiProgrammingWord)
{
    for (bool panel : {false, true}) {
        SCOPED_TRACE(panel ? "panel attached" : "no panel");
        PluggedMain m;
        m.device.SetPanelAttached(panel);
        m.device.SetScanQuantities(48000, 256);
        const uint32_t notifies = m.device.StatusChangeCount();
        m.Buffer({{56, 0x81234567}});
        EXPECT_EQ(m.device.Status().mMidiMapping, 0x81234567u);
        EXPECT_EQ(m.device.StatusChangeCount() - notifies, 1u);
        // The panel-key step happens only when no panel is attached.
        EXPECT_EQ(m.device.PanelKeys(), panel ? 0u : 1u);

        m.Buffer({{56, 0x81234567}});
        EXPECT_EQ(m.device.StatusChangeCount() - notifies, 1u) << "unchanged: nothing";
        m.Buffer({{56, 0x81234568}});
        EXPECT_EQ(m.device.Status().mMidiMapping, 0x81234568u);
        EXPECT_EQ(m.device.PanelKeys(), panel ? 0u : 1u) << "only from 0";
    }
}

TEST(StatusScan, LedSweep)
{
    PluggedMain m;
    m.device.SetScanQuantities(48000, 256);
    m.device.SetEnableFlagsForScan(protocol::kEnableLedTest);
    // The LED sweep moves on every second scan: scans 1 and 3 move it, scan 2 leaves it.
    m.Buffer({{0, 0}});
    EXPECT_EQ(m.device.LedWanted(1), 1u);
    m.Buffer({{0, 0}}); // odd count: nothing
    EXPECT_EQ(m.device.LedWanted(1), 1u);
    EXPECT_EQ(m.device.LedWanted(2), 0u);
    m.Buffer({{0, 0}});
    EXPECT_EQ(m.device.LedWanted(1), 0u);
    EXPECT_EQ(m.device.LedWanted(2), 1u);

    // The sweep position is forced to 116 to check that it wraps to LED 0.
    m.device.Driver().Sweeps().mLed = 116;
    m.device.Driver().Sweeps().mLedCount = 0;
    m.device.SetLed(116, 1);
    m.Buffer({{0, 0}});
    EXPECT_EQ(m.device.LedWanted(116), 0u);
    EXPECT_EQ(m.device.LedWanted(0), 1u) << "116 is followed by 0";
}

TEST(StatusScan, FaderSweep)
{
    PluggedMain m;
    m.device.SetScanQuantities(48000, 256);
    m.device.SetEnableFlagsForScan(protocol::kEnableFaderTest);
    m.Buffer({{1, 100}}); // fader 2 stands at 98 once filtered
    // The values after the first scan are 32 for fader 0, 16 for fader 1 and 3 for fader 8.
    EXPECT_EQ(m.device.FaderWanted(0), 32u);
    EXPECT_EQ(m.device.FaderWanted(1), 16u);
    EXPECT_EQ(m.device.FaderWanted(8), 3u);
    for (int i = 0; i < 3; ++i) {
        m.Buffer({{1, 100}});
    }
    EXPECT_EQ(m.device.FaderWanted(0), 32u) << "every fourth scan";

    // The ramp is forced to its top value so the next scan has to wrap it to 0.
    m.device.Driver().Sweeps().mRamps[0] = 1023;
    m.device.SetFaderTouch(2, true, false);
    m.Buffer({{1, 100}});
    EXPECT_EQ(m.device.FaderWanted(0), 0u) << "past 1023 the ramp starts over";
    EXPECT_EQ(m.device.FaderWanted(1), 32u);
    EXPECT_EQ(m.device.Driver().Sweeps().mRamps[2], 3u * 98) << "a hand on it sets the ramp";
    EXPECT_EQ(m.device.FaderWanted(2), 10u) << "and nothing is sent";
}
