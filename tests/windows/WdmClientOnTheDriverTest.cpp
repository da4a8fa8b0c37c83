// The WDM test client on the bus driver as Plug and Play brings both up: it
// binds to each unit's audio child device, streams through the client
// stream engine both ways and exchanges MIDI, and everything goes with the
// unit, the child's stack first, leaving every pool tag balanced.
#include "tests/windows/driver/UnitsOnTheMachine.h"
#include "tests/windows/driver/WdmClientMachine.h"

#include "busdriver/windows/AudioChildDevice.h"
#include "busdriver/windows/SaturatingAdd.h"
#include "rig/host/AsioHostSession.h"
#include "rig/wdmclient/WdmTestPattern.h"

#include "platform/kernel/DeviceObject.h"
#include "platform/kernel/Object.h"
#include "platform/kernel/PnpManager.h"
#include "platform/win32/DevicePath.h"
#include "platform/win32/UserProcess.h"
#include "protocol/RateClock.h"
#include "protocol/SettingsBlock.h"
#include "protocol/UnitRegisters.h"
#include "protocol/ValueCodes.h"
#include "sim/StreamPacketFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace {

using protocol::SettingsBlock;
using wdmclient::WdmTestClient;
using wintest::WdmClientMachine;

// With mConverterDelay set to 1, this is the pattern frame that CheckPlayed must find first on
// each output.
constexpr uint32_t kDelayFrames = 80;

// mSamples counts in-order pattern samples, mBreaks counts samples that are malformed or out of
// order, and mFirstFrame is the frame of the first pattern sample.
struct PlayedCheck {
    uint64_t mSamples = 0;
    uint64_t mBreaks = 0;
    std::optional<uint32_t> mFirstFrame;
};

// The unit's output samples of one stream channel of a 16-bit render stream:
// silence, then the pattern in frame order.
PlayedCheck CheckPlayed(const std::vector<uint32_t>& samples, uint32_t channel)
{
    PlayedCheck check;
    const uint32_t mask = wdmclient::PatternFrameMask(16);
    uint32_t last = 0;
    for (uint32_t sample : samples) {
        // Zeros are skipped only before the first pattern sample; after that, a zero fails the
        // channel test and counts as a break.
        if (sample == 0 && !check.mFirstFrame) {
            continue;
        }
        // The 16-bit sample sits in the upper half and the lower half must be zero. The top 3 bits
        // of the 16-bit value hold channel + 1, so for channel 1 value >> 13 must be 2.
        const uint32_t value = sample >> 16;
        if ((sample & 0xFFFF) != 0 || value >> 13 != channel + 1) {
            ++check.mBreaks;
            continue;
        }
        const uint32_t frame = value & mask;
        // Each frame must be the previous one plus 1 within the mask, so the frame after the
        // mask's value is 0.
        if (check.mFirstFrame && frame != ((last + 1) & mask)) {
            ++check.mBreaks;
        }
        if (!check.mFirstFrame) {
            check.mFirstFrame = frame;
        }
        last = frame;
        ++check.mSamples;
    }
    return check;
}

// Outputs 0-1 and inputs 16-17 stream always, so that the streams start at once.
void KeepChannelsStreaming(WdmClientMachine& dm, const sim::Unit& unit)
{
    dm.SetParameter(unit, offsetof(SettingsBlock, mOutputStreamMask), 0x3);
    dm.SetParameter(unit, offsetof(SettingsBlock, mInputStreamMask), 0x30000);
}

// The bus driver and the WDM test client loaded.
class WdmClientOnTheDriver : public wintest::UnitsOnTheMachine<WdmClientMachine> {
protected:
    // The main unit plugged and its client bound to the audio child.
    void PlugMain()
    {
        // A failure here returns only from PlugMain; callers wrap it in ASSERT_NO_FATAL_FAILURE so
        // the test stops.
        ASSERT_NE(mDm.mMachine.PlugUnit(mMainUnit), nullptr);
        mClient = mDm.Client(mMainUnit);
        ASSERT_NE(mClient, nullptr);
    }

    // Null until PlugMain binds it.
    WdmTestClient* mClient = nullptr;
};

TEST_F(WdmClientOnTheDriver, EachUnitsChildBindsTheClientWithItsOwnIdentity)
{
    ASSERT_NE(mDm.mMachine.PlugUnit(mMainUnit), nullptr);
    ASSERT_NE(mDm.mMachine.PlugUnit(mExpansionUnit), nullptr);
    kernel::PnpManager& pnp = mDm.mMachine.Kernel().GetPnp();

    std::vector<std::u16string> paths;
    for (const sim::Unit* unit : {&mMainUnit, &mExpansionUnit}) {
        windows::VexaDevice* device = mDm.Device(*unit);
        ASSERT_NE(device, nullptr);
        kernel::DeviceObject* child = device->AudioChild();
        ASSERT_NE(child, nullptr);
        // The unit's device must have exactly one PnP child, the audio child.
        EXPECT_EQ(pnp.ChildrenOf(mDm.mMachine.UnitDevice(*unit)), std::vector<kernel::DeviceObject*>{child});
        EXPECT_EQ(pnp.StateOf(child), kernel::PnpState::Started);
        EXPECT_EQ(pnp.HardwareIdsOf(child), std::vector<std::u16string>{u"*ZVK0010"});
        const std::u16string path = pnp.InstancePathOf(child);
        // rfind with a start position of 0 matches only at the start, so this checks the prefix.
        EXPECT_EQ(path.rfind(u"Tarro\\*ZVK0010\\", 0), 0u);
        EXPECT_EQ(path.substr(path.size() - 11), u"&0&00000000");
        paths.push_back(path);
        // The child's power mapping is the unit's, and its instance id not unique by itself.
        const kernel::DEVICE_CAPABILITIES capabilities = pnp.CapabilitiesOf(child);
        EXPECT_EQ(capabilities.UniqueID, 0u);
        // For every system power state, the child's device state must equal the unit device's.
        for (uint32_t s = 0; s < kernel::PowerSystemMaximum; ++s) {
            EXPECT_EQ(capabilities.DeviceState[s], pnp.CapabilitiesOf(mDm.mMachine.UnitDevice(*unit)).DeviceState[s]) << s;
        }
        WdmTestClient* client = mDm.Client(*unit);
        ASSERT_NE(client, nullptr);
        EXPECT_TRUE(client->Started());
        // The bound client holds the child's only reference.
        EXPECT_EQ(windows::AudioChildDevice::Of(child)->ReferenceCount(), 1);
        // The expansion unit's client sees CONFIG_MIDI_ONLY, and the main unit's client sees 0.
        EXPECT_EQ(client->Configuration(), unit == &mExpansionUnit ? protocol::CONFIG_MIDI_ONLY : 0u);
        // Render rings first, capture last, each allocated apart.
        EXPECT_EQ(client->RingSize(0, false), wdmclient::kLargestRing);
        EXPECT_EQ(client->RingSize(8, true), wdmclient::kLargestRing);
    }
    // Both children have UniqueID 0, yet their instance paths still differ.
    EXPECT_NE(paths[0], paths[1]);
}

class WdmClientStreams : public WdmClientOnTheDriver, public testing::WithParamInterface<uint32_t> {};

TEST_P(WdmClientStreams, RenderReachesTheUnitAfterTheDelayAndCaptureTakesItsInputs)
{
    const uint32_t rate = GetParam();
    ASSERT_NO_FATAL_FAILURE(PlugMain());
    KeepChannelsStreaming(mDm, mMainUnit);
    // Converter delay 1 is what makes the first played frame kDelayFrames.
    mDm.SetParameter(mMainUnit, offsetof(SettingsBlock, mConverterDelay), 1);
    mClient->ChangeRate(rate);
    mDm.mMachine.Clock().RunFor(2 * sim::kCyclesPerSecond);
    ASSERT_TRUE(mDm.Device(mMainUnit)->IsAudioRunning());

    // Drops what has played so far, so the check starts from the silence before the stream.
    mMainUnit.TakePlaybackSamples();
    // Open, Pause, then Run for both streams: stream 0 renders 16-bit stereo and stream 8 captures
    // 24-bit stereo.
    mClient->Open(0, false);
    mClient->Open(8, true);
    mClient->Pause(0, false);
    mClient->Pause(8, true);
    mClient->Run(0, false, protocol::STREAM_16BIT | 2);
    mClient->Run(8, true, protocol::STREAM_24BIT | 2);
    mDm.mMachine.Clock().RunFor(sim::kCyclesPerSecond);
    mClient->Stop(0, false);
    mClient->Stop(8, true);

    const auto played = mMainUnit.TakePlaybackSamples();
    for (uint32_t channel : {0u, 1u}) {
        const PlayedCheck check = CheckPlayed(played[channel], channel);
        ASSERT_TRUE(check.mFirstFrame.has_value()) << channel;
        EXPECT_EQ(*check.mFirstFrame, kDelayFrames) << channel;
        EXPECT_EQ(check.mBreaks, 0u) << channel;
        // At least half of the one second run, for example 24000 samples at 48 kHz.
        EXPECT_GE(check.mSamples, rate / 2) << channel;
    }
    const wdmclient::StreamCounts capture = mClient->Counts(8, true);
    EXPECT_GE(capture.mFrames, rate / 2);
    EXPECT_EQ(capture.mBreaks, 0u);
    EXPECT_GT(mClient->Counts(0, false).mCallbacks, 0u);
}

INSTANTIATE_TEST_SUITE_P(Rates, WdmClientStreams, testing::Values(48000u, 96000u),
                         [](const testing::TestParamInfo<uint32_t>& info) { return std::to_string(info.param) + "Hz"; });

struct PauseCase {
    // periodFrames is the render period the client must report at that latency.
    uint32_t latency; // index into the buffer-size table
    uint32_t periodFrames;
};

class WdmClientPauses : public WdmClientOnTheDriver, public testing::WithParamInterface<PauseCase> {};

TEST_P(WdmClientPauses, EveryResumeKeepsThePositionsDistanceFromTheRingOffsetAndTheUnitHearsFrameOrder)
{
    const uint32_t period = GetParam().periodFrames;
    ASSERT_NO_FATAL_FAILURE(PlugMain());
    mDm.SetParameter(mMainUnit, offsetof(SettingsBlock, mSampleRate), 44100);
    mDm.SetParameter(mMainUnit, offsetof(SettingsBlock, mLatency), GetParam().latency);
    sim::VirtualClock& clock = mDm.mMachine.Clock();
    clock.RunFor(sim::kCyclesPerSecond);
    // The latency index has to give this period before the test goes on.
    ASSERT_EQ(mClient->PeriodFrames(), period);

    mMainUnit.TakePlaybackSamples();
    const protocol::StreamFormatCode format = protocol::STREAM_16BIT | 2;
    mClient->Open(0, false);
    mClient->Open(8, true);
    mClient->Pause(0, false);
    mClient->Pause(8, true);
    mClient->Run(0, false, format);
    mClient->Run(8, true, format);
    // Waits for the given number of further render callbacks, for at most one second.
    auto periodsCome = [&](uint64_t periods) {
        const uint64_t until = mClient->Counts(0, false).mCallbacks + periods;
        return clock.RunUntil([&] { return mClient->Counts(0, false).mCallbacks >= until; }, sim::kCyclesPerSecond);
    };
    ASSERT_TRUE(periodsCome(8));
    const windows::ClientStreamEngine& engine = mDm.Device(mMainUnit)->ClientStreams();
    const uint32_t ringMask = mClient->RingSize(0, false) - 1;
    // Takes the distance from the ring offset to the stream position, kept within the ring by
    // masking with size - 1.
    auto distance = [&] { return (engine.GetStreamPosition(0, false) - engine.RenderOffset(0)) & ringMask; };
    const uint32_t started = distance();
    // One period in cycles, rounded up; for example 256 frames at 44100 Hz is 256 ×
    // kCyclesPerSecond / 44100, taken upward.
    const sim::Cycles onePeriod = (uint64_t(period) * sim::kCyclesPerSecond + 44099) / 44100;
    // Twelve times: pause for one period, resume, wait 8 periods, and the distance must equal the
    // one measured before the first pause.
    for (int round = 1; round <= 12; ++round) {
        mClient->Pause(0, false);
        clock.RunFor(onePeriod);
        mClient->Run(0, false, format);
        ASSERT_TRUE(periodsCome(8)) << round;
        EXPECT_EQ(distance(), started) << "resume " << round;
    }
    mClient->Stop(0, false);
    mClient->Stop(8, true);

    const auto played = mMainUnit.TakePlaybackSamples();
    for (uint32_t channel : {0u, 1u}) {
        std::vector<uint32_t> heard = played[channel];
        // With the pauses' zeros removed, a break can only come from a frame out of order.
        std::erase(heard, 0u); // the pauses' silence
        const PlayedCheck check = CheckPlayed(heard, channel);
        EXPECT_EQ(check.mBreaks, 0u) << channel;
        // 12 rounds of 8 periods each; with a period of 256 that is at least 24576 samples.
        EXPECT_GE(check.mSamples, 12 * 8 * period) << channel;
    }
    EXPECT_EQ(mClient->Counts(8, true).mBreaks, 0u);
}

INSTANTIATE_TEST_SUITE_P(Periods, WdmClientPauses, testing::Values(PauseCase{4, 256}, PauseCase{5, 512}),
                         [](const testing::TestParamInfo<PauseCase>& info) {
                             return std::to_string(info.param.periodFrames) + "Frames";
                         });

TEST_F(WdmClientOnTheDriver, OnAnOutputTheAsioHostAlsoWritesTheStreamIsMixedWithSaturation)
{
    // A large positive sample, so that adding the stream's samples can pass the 32-bit signed
    // maximum.
    constexpr uint32_t kHostSample = 0x50000000;
    ASSERT_NO_FATAL_FAILURE(PlugMain());
    KeepChannelsStreaming(mDm, mMainUnit);
    mDm.mMachine.Clock().RunFor(sim::kCyclesPerSecond);
    const std::u16string path = win32::UserPathOf(mDm.Device(mMainUnit)->DeviceInterfaceLink());
    mMainUnit.TakePlaybackSamples();
    {
        win32::UserProcess program(mDm.mMachine.Kernel());
        program.Run([&] {
            asiohost::AsioHostSession session(path);
            // Asks for output 0 and no inputs.
            ASSERT_TRUE(session.Begin({{0}, {}, 200}));
            for (int period = 0; period < 400; ++period) {
                const std::optional<uint32_t> half = session.WaitForPeriod();
                ASSERT_TRUE(half.has_value());
                uint32_t* out = session.Output(0, *half);
                std::fill(out, out + session.BufferFrames(), kHostSample);
                ASSERT_TRUE(session.OutputReady());
                // The stream starts only at period 20, so the earlier output holds the host's
                // sample alone.
                if (period == 20) {
                    mClient->Open(0, false);
                    mClient->Run(0, false, protocol::STREAM_16BIT | 2);
                }
            }
            mClient->Stop(0, false);
            EXPECT_TRUE(session.End());
        });
    }
    const auto played = mMainUnit.TakePlaybackSamples();
    // Output 0: the host's sample, then the sum with the stream's frames in order.
    std::optional<uint32_t> frame;
    uint64_t mixed = 0;
    uint64_t saturated = 0;
    uint64_t wrong = 0;
    const uint32_t mask = wdmclient::PatternFrameMask(16);
    for (uint32_t sample : played[0]) {
        if (!frame) {
            // Until the first stream frame, zeros and bare host samples are skipped.
            if (sample == 0 || sample == kHostSample) {
                continue;
            }
            // The first mixed sample gives the frame: remove the host's part, then take the upper
            // half within the mask. After that, each sample must be the next frame.
            frame = ((sample - kHostSample) >> 16) & mask;
        } else {
            frame = (*frame + 1) & mask;
        }
        // Judging by CheckPlayed, a channel-0 pattern sample lies between 0x20000000 and
        // 0x3FFFFFFF, so its sum with 0x50000000 runs from 0x70000000 to 0x8FFFFFFF; the part
        // above 0x7FFFFFFF must clamp to 0x7FFFFFFF, which is why saturated must be above zero.
        const uint32_t expected = uint32_t(windows::SaturatingAdd(int32_t(kHostSample),
                                                                  int32_t(wdmclient::AtUnit(16, wdmclient::PatternValue(16, 0, *frame)))));
        wrong += sample == expected ? 0 : 1;
        saturated += sample == 0x7FFFFFFF ? 1 : 0;
        ++mixed;
    }
    EXPECT_EQ(frame.has_value(), true);
    EXPECT_GT(mixed, 10000u);
    EXPECT_GT(saturated, 0u);
    EXPECT_EQ(wrong, 0u);
    // Output 1 is the stream's alone.
    const PlayedCheck right = CheckPlayed(played[1], 1);
    EXPECT_EQ(right.mBreaks, 0u);
    EXPECT_GT(right.mSamples, 10000u);
}

TEST_F(WdmClientOnTheDriver, AMonoStreamLeavesTheOtherChannelOfItsPairSilentWhateverAHostLeftThere)
{
    ASSERT_NO_FATAL_FAILURE(PlugMain());
    // 0xC sets bits 2 and 3, so outputs 2 and 3 stream.
    mDm.SetParameter(mMainUnit, offsetof(SettingsBlock, mOutputStreamMask), 0xC);
    mDm.mMachine.Clock().RunFor(sim::kCyclesPerSecond);
    {
        // A host process writes output 3's half, then goes.
        win32::UserProcess program(mDm.mMachine.Kernel());
        program.Run([&] {
            asiohost::AsioHostSession session(win32::UserPathOf(mDm.Device(mMainUnit)->DeviceInterfaceLink()));
            ASSERT_TRUE(session.Begin({{3}, {}, 200}));
            for (int period = 0; period < 20; ++period) {
                const std::optional<uint32_t> half = session.WaitForPeriod();
                ASSERT_TRUE(half.has_value());
                std::fill(session.Output(0, *half), session.Output(0, *half) + session.BufferFrames(), 0x12345678u);
                session.OutputReady();
            }
            EXPECT_TRUE(session.End());
        });
    }
    // Lets the end of the host session take effect, then drops what has played so far.
    mDm.mMachine.Clock().RunFor(sim::kCyclesPerSecond / 10);
    mMainUnit.TakePlaybackSamples();
    mClient->Open(1, false);
    // A mono 16-bit stream on stream 1, which the check below reads from output 2.
    mClient->Run(1, false, protocol::STREAM_16BIT | 1);
    mDm.mMachine.Clock().RunFor(sim::kCyclesPerSecond / 2);
    mClient->Stop(1, false);
    const auto played = mMainUnit.TakePlaybackSamples();
    // It is checked as channel 0 because the mono stream's only channel carries pattern channel 0.
    EXPECT_GT(CheckPlayed(played[2], 0).mSamples, 10000u);
    EXPECT_EQ(CheckPlayed(played[2], 0).mBreaks, 0u);
    ASSERT_FALSE(played[3].empty());
    // Every sample on output 3 must be zero; none of the host's leftover 0x12345678 may play.
    EXPECT_EQ(std::count(played[3].begin(), played[3].end(), 0u), std::ptrdiff_t(played[3].size()));
}

TEST_F(WdmClientOnTheDriver, RateRequestsTakeOnlyTheUnitsRatesAndNotWhileTheAsioHostHoldsTheBuffers)
{
    ASSERT_NO_FATAL_FAILURE(PlugMain());
    // Decodes the unit's rate register; a register with no rate reads as 0.
    const auto unitRate = [&] {
        return protocol::DecodeRateClock(mMainUnit.Register(protocol::kRegRateClock)).mSampleRate.value_or(0);
    };
    const uint32_t before = unitRate();
    // None of 12345, 0 or 192000 may change the unit's rate.
    for (uint32_t hz : {12345u, 0u, 192000u}) {
        mClient->ChangeRate(hz);
        mDm.mMachine.Clock().RunFor(sim::kCyclesPerSecond);
        EXPECT_EQ(unitRate(), before) << hz;
    }
    mClient->ChangeRate(88200);
    mDm.mMachine.Clock().RunFor(2 * sim::kCyclesPerSecond);
    EXPECT_EQ(unitRate(), 88200u);
    {
        win32::UserProcess program(mDm.mMachine.Kernel());
        program.Run([&] {
            asiohost::AsioHostSession session(win32::UserPathOf(mDm.Device(mMainUnit)->DeviceInterfaceLink()));
            ASSERT_TRUE(session.Begin({{0}, {}, 200}));
            // The request is made while the session holds the buffers; after 100 periods the unit
            // must still be at 88200.
            mClient->ChangeRate(48000);
            int periods = 0;
            // Allows up to 400 waits to collect 100 periods, and answers each one.
            for (int waits = 0; waits < 400 && periods < 100; ++waits) {
                if (session.WaitForPeriod().has_value()) {
                    ++periods;
                    session.OutputReady();
                }
            }
            EXPECT_EQ(periods, 100);
            EXPECT_EQ(unitRate(), 88200u);
            EXPECT_TRUE(session.End());
        });
    }
    // The unit reports the rate it runs at in its status words, and the
    // device's copies of the settings take it from there.
    EXPECT_EQ(mDm.Device(mMainUnit)->StoredSettings().mSampleRate, 88200u);
}

TEST_F(WdmClientOnTheDriver, MidiGoesBothWaysOnlyThroughTheExpansionUnitsChild)
{
    ASSERT_NE(mDm.mMachine.PlugUnit(mMainUnit), nullptr);
    ASSERT_NE(mDm.mMachine.PlugUnit(mExpansionUnit), nullptr);
    mDm.mMachine.Clock().RunFor(sim::kCyclesPerSecond);
    WdmTestClient* mainClient = mDm.Client(mMainUnit);
    WdmTestClient* client = mDm.Client(mExpansionUnit);
    ASSERT_NE(client, nullptr);
    ASSERT_NE(mainClient, nullptr);

    // A note on cable 1 out, one in.
    ASSERT_TRUE(client->SendMidi(0x19, 0x90, 60, 100));
    const uint32_t note = 0x19903C64;
    ASSERT_TRUE(mExpansionUnit.SendMidi({0x08803C00}).has_value());
    mDm.mMachine.Clock().RunFor(sim::kCyclesPerSecond / 10);
    EXPECT_EQ(mExpansionUnit.MidiOutput().Cable(1), std::vector<uint32_t>{note});
    EXPECT_EQ(client->MidiIn(), 1u);
    EXPECT_EQ(client->LastMidiIn(), 0x08803C00u);
    // The main unit's client receives nothing, and the main unit sends nothing.
    EXPECT_EQ(mainClient->MidiIn(), 0u);
    EXPECT_TRUE(mMainUnit.MidiOutput().All().empty());

    // A full ring refuses an event without queuing it; the client keeps it.
    // With the bus's answers held, nothing leaves the ring.
    windows::VexaDevice* device = mDm.Device(mExpansionUnit);
    // With bus responses queued, nothing leaves the ring, so repeated sends fill it.
    mDm.mMachine.Bus().Responses().SetMode(sim::DeliveryMode::Queued);
    bool refused = false;
    // Sends until the first refusal, up to 4096 tries.
    for (int i = 0; i < 4096 && !refused; ++i) {
        refused = !client->SendMidi(0x19, 0x90, uint8_t(i & 0x7F), 1);
    }
    ASSERT_TRUE(refused);
    // A refused event leaves the device's queue unchanged; the client keeps it, so after two
    // refusals two events wait.
    const uint32_t queued = device->MidiOutQueued();
    EXPECT_FALSE(client->SendMidi(0x19, 0x80, 1, 0));
    EXPECT_EQ(device->MidiOutQueued(), queued);
    EXPECT_EQ(client->MidiWaiting(), 2u);
    // Once the answers come the ring drains; the kept events go first with the next write.
    mDm.mMachine.Bus().Responses().SetMode(sim::DeliveryMode::Inline);
    // Releases the held responses and runs one second so the ring drains.
    mDm.mMachine.Bus().Responses().DrainAll();
    mDm.mMachine.Clock().RunFor(sim::kCyclesPerSecond);
    // The next write is accepted and takes the kept events with it: none waits afterwards, and the
    // new event is the last on cable 1.
    EXPECT_TRUE(client->SendMidi(0x19, 0x80, 2, 0));
    EXPECT_EQ(client->MidiWaiting(), 0u);
    EXPECT_EQ(mExpansionUnit.MidiOutput().Cable(1).back(), 0x19800200u);
}

TEST_F(WdmClientOnTheDriver, AStopAndStartOfTheUnitKeepsTheChildAndTheStreamResumes)
{
    ASSERT_NO_FATAL_FAILURE(PlugMain());
    kernel::DeviceObject* child = mDm.Device(mMainUnit)->AudioChild();
    mClient->Open(0, false);
    mClient->Run(0, false, protocol::STREAM_16BIT | 2);
    mDm.mMachine.Clock().RunFor(sim::kCyclesPerSecond);
    const uint64_t before = mClient->Counts(0, false).mCallbacks;
    EXPECT_GT(before, 0u);

    ASSERT_EQ(mDm.mMachine.StopUnit(mMainUnit), kernel::STATUS_SUCCESS);
    ASSERT_EQ(mDm.mMachine.StartUnit(mMainUnit), kernel::STATUS_SUCCESS);
    // Stopping and starting the unit keeps the same child object and the same client.
    EXPECT_EQ(mDm.Device(mMainUnit)->AudioChild(), child);
    EXPECT_EQ(mDm.Client(mMainUnit), mClient);
    const uint64_t restarted = mClient->Counts(0, false).mCallbacks;
    mDm.mMachine.Clock().RunFor(2 * sim::kCyclesPerSecond);
    // Render callbacks must continue after the restart.
    EXPECT_GT(mClient->Counts(0, false).mCallbacks, restarted);
    mClient->Stop(0, false);
}

// mParent is the unit's device; mParentThere records, for each run of the client's removal hook,
// whether that device was still there.
struct RemovalOrder {
    kernel::DeviceObject* mParent;
    std::vector<bool> mParentThere;
};

TEST_F(WdmClientOnTheDriver, SurpriseRemovalTakesTheChildsStackFirstAndLeavesNothing)
{
    ASSERT_NO_FATAL_FAILURE(PlugMain());
    mClient->Open(0, false);
    mClient->Run(0, false, protocol::STREAM_32BIT | 2);
    mDm.mMachine.Clock().RunFor(sim::kCyclesPerSecond / 2);

    kernel::DeviceObject* parent = mDm.Device(mMainUnit)->SystemDeviceObject();
    // The extra reference keeps the parent inspectable after removal; it is dropped again after
    // the checks below.
    kernel::ObReferenceObject(parent);
    RemovalOrder order{parent, {}};
    WdmTestClient::sOnRemovalContext = &order;
    // Records true only while the parent is not deleted and still has its extension.
    WdmTestClient::sOnRemoval = [](kernel::DeviceObject*, void* context) {
        auto* seen = static_cast<RemovalOrder*>(context);
        seen->mParentThere.push_back(!seen->mParent->IsDeleted() && seen->mParent->DeviceExtension != nullptr);
    };
    mDm.mMachine.UnplugUnit(mMainUnit);
    // The static hook is cleared before order, a local, goes out of scope.
    WdmTestClient::sOnRemoval = nullptr;
    // Exactly one hook run, and the parent was still there at that time, so the child's stack went
    // first.
    EXPECT_EQ(order.mParentThere, std::vector<bool>{true});
    EXPECT_TRUE(parent->IsDeleted());
    kernel::ObDereferenceObject(parent);
    // Nothing is left in the client driver once the unit is gone.
    EXPECT_EQ(mDm.mClientDriver->Devices().size(), 0u);
}

TEST_F(WdmClientOnTheDriver, AStartWhoseChildCannotBeMadeFailsAndRemovesCleanly)
{
    // Allocations under the child's identity tag fail, so the child cannot be made; the failures
    // are cleared right after the plug so that only the start is affected.
    mDm.mMachine.Kernel().GetPool().FailTag(windows::AudioChildDevice::kIdentityTag);
    kernel::DeviceObject* physical = mDm.mMachine.PlugUnit(mMainUnit);
    mDm.mMachine.Kernel().GetPool().ClearFailures();
    ASSERT_NE(physical, nullptr);
    // The start fails, yet the unit's device exists, with no audio child and no client bound.
    EXPECT_EQ(mDm.mMachine.StateOf(mMainUnit), kernel::PnpState::Failed);
    windows::VexaDevice* device = mDm.Device(mMainUnit);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->AudioChild(), nullptr);
    EXPECT_EQ(mDm.Client(mMainUnit), nullptr);
}

} // namespace
