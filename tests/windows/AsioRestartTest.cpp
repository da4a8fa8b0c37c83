// An ASIO host's session at 96 kHz, a bus reset, and a second session: each
// run's samples carry the run's mark. At the unit the second run plays
// silence, then its own samples in frame order; nothing of the first run is
// played again.
#include "rig/host/AsioHostSession.h"
#include "tests/windows/driver/DriverMachine.h"

#include "platform/win32/DevicePath.h"
#include "platform/win32/UserProcess.h"
#include "protocol/DeviceCommands.h"
#include "protocol/ParameterRecord.h"
#include "protocol/SettingsBlock.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <optional>
#include <vector>

namespace {

using wintest::kMainGuid;
// Periods each session streams before it ends itself.
constexpr int kRestartPeriods = 200;
// The unit's outputs each session writes and each run is checked on; the first input is also
// opened.
const std::vector<uint32_t> kOutputs = {0, 1};

// Packs the run into the top four bits, the channel into the next four and the frame's low 24 bits
// below them: run 2, channel 1, frame 5 gives 0x21000005. Run and channel must stay under 16 to
// keep their fields apart.
uint32_t Marked(uint32_t run, uint32_t channel, uint64_t frame)
{
    return run << 28 | channel << 24 | uint32_t(frame & 0xFFFFFF);
}

// Samples at the unit that are not silence and not the run's next frame on the channel.
struct RunOrder {
    uint64_t mSamples = 0;
    std::vector<size_t> mBreaks;
};

RunOrder CheckRun(const std::vector<uint32_t>& samples, uint32_t run, uint32_t channel)
{
    RunOrder order;
    std::optional<uint32_t> last;
    for (size_t i = 0; i < samples.size(); ++i) {
        const uint32_t sample = samples[i];
        if (sample == 0) {
            continue;
        }
        // The top byte must be Marked(run, channel, 0), and each sample must be one past the last;
        // otherwise its index is recorded. Silence does not reset last, so after a gap the run
        // must resume at its next frame: 0x21000005, 0, 0x21000006 passes, and 0x11000007 after it
        // breaks.
        if ((sample & 0xFF000000) != Marked(run, channel, 0) || (last && sample != *last + 1)) {
            order.mBreaks.push_back(i);
        }
        last = sample;
        ++order.mSamples;
    }
    return order;
}

class AsioRestart : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(dm.mMachine.PlugUnit(unit), nullptr);
        device = dm.Device(unit);
        ASSERT_NE(device, nullptr);
        // The rate is set through the device's command path, and the test waits for lock before
        // any session opens the user-mode path.
        const protocol::ParameterRecord rate{protocol::kTag, protocol::kFormatVersion,
                                             offsetof(protocol::SettingsBlock, mSampleRate), 96000};
        uint8_t buffer[sizeof rate];
        std::memcpy(buffer, &rate, sizeof rate);
        uint32_t reply = 0;
        device->DeviceCommand(protocol::CmdSetParameter, buffer, sizeof buffer, 0, &reply);
        ASSERT_TRUE(AwaitLock());
        path = win32::UserPathOf(device->DeviceInterfaceLink());
    }

    bool AwaitLock()
    {
        // A fixed fifth of a second runs first, so the check looks at the lock after that time
        // rather than the one reported at the call; then up to three seconds are allowed.
        dm.mMachine.Clock().RunFor(sim::kCyclesPerSecond / 5);
        return dm.mMachine.Clock().RunUntil([&] { return device->Status().mSyncLock != 0; }, 3 * sim::kCyclesPerSecond);
    }

    // One session writing run-marked samples; what the unit played during it.
    sim::UnitPlaybackStream::ChannelSamples Session(uint32_t run)
    {
        // Drops whatever the unit played before, so the returned samples are this session's alone.
        unit.TakePlaybackSamples();
        win32::UserProcess program(dm.mMachine.Kernel());
        program.Run([&] {
            asiohost::AsioHostSession session(path);
            ASSERT_TRUE(session.Begin({kOutputs, {0}, 100}));
            uint64_t sent = 0;
            int periods = 0;
            // Waits that bring no period are retried up to four times the period count, so a
            // stalled stream ends the loop and fails the count check instead of hanging.
            for (int waits = 0; periods < kRestartPeriods && waits < 4 * kRestartPeriods; ++waits) {
                const std::optional<uint32_t> half = session.WaitForPeriod();
                if (!half) {
                    continue;
                }
                ++periods;
                for (size_t i = 0; i < kOutputs.size(); ++i) {
                    uint32_t* samples = session.Output(i, *half);
                    for (uint32_t f = 0; f < session.BufferFrames(); ++f) {
                        // Frames are numbered from sent, which grows by the buffer size each
                        // period: with a 64-frame buffer, period 0 writes frames 0 to 63 and
                        // period 1 frames 64 to 127.
                        samples[f] = Marked(run, kOutputs[i], sent + f);
                    }
                }
                sent += session.BufferFrames();
                ASSERT_TRUE(session.OutputReady());
            }
            EXPECT_EQ(periods, kRestartPeriods);
            EXPECT_TRUE(session.End());
        });
        // The process exits before the playback is taken, so samples played up to its exit are
        // included.
        program.Exit();
        return unit.TakePlaybackSamples();
    }

    sim::Unit unit{sim::MainUnitIdentity(kMainGuid)};
    wintest::DriverMachine dm;
    windows::VexaDevice* device = nullptr;
    std::u16string path;
};

TEST_F(AsioRestart, TheSecondSessionAfterABusResetPlaysSilenceThenItsOwnSamplesInOrder)
{
    const auto first = Session(1);
    // The second session starts only once the unit has locked again after the reset.
    dm.mMachine.BusReset();
    ASSERT_TRUE(AwaitLock());
    const auto second = Session(2);
    for (uint32_t channel : kOutputs) {
        const RunOrder one = CheckRun(first[channel], 1, channel);
        const RunOrder two = CheckRun(second[channel], 2, channel);
        // Any first-run sample or out-of-order frame in the second session fails here; silence
        // before its samples does not.
        EXPECT_TRUE(one.mBreaks.empty()) << channel << ": first at " << one.mBreaks.front();
        EXPECT_TRUE(two.mBreaks.empty()) << channel << ": " << two.mBreaks.size() << " breaks, the first at sample "
                                         << two.mBreaks.front() << " of " << second[channel].size();
        EXPECT_GT(two.mSamples, 0u) << channel;
    }
    dm.mMachine.UnplugUnit(unit);
    // After the unplug, no verifier message may be left, and the unload must balance every pool
    // tag.
    EXPECT_TRUE(dm.mVerifier.mMessages.empty()) << dm.mVerifier.mMessages.front();
    EXPECT_TRUE(dm.UnloadBalanced());
}

} // namespace
