// The direct-call client on the machine: its signal reaches the unit and
// the unit's signal its rings, MIDI both ways, silence once it stops, a
// latency change that waits for its stop, and a stop that no running period
// outlives.
#include "busdriver/windows/DirectCallInterface.h"
#include "rig/directcall/DirectCallClient.h"
#include "rig/host/AsioHostSession.h"
#include "tests/windows/driver/DriverMachine.h"
#include "tests/windows/support/WinMachine.h"

#include "busdriver/core/MidiEvent.h"
#include "platform/kernel/Irql.h"
#include "platform/win32/DevicePath.h"
#include "platform/win32/UserProcess.h"
#include "protocol/BufferSize.h"
#include "protocol/SettingsBlock.h"
#include "sim/StreamPacketFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <thread>

namespace {

using wintest::DriverMachine;
using wintest::kMainGuid;

constexpr sim::Cycles kSecond = sim::kCyclesPerSecond;

// The client's pattern on one output at the unit: samples, and breaks.
directcall::SignalCheck AtTheUnit(uint32_t channel, const std::vector<uint32_t>& played)
{
    // Feeds each sample into the check, tagged with the client signal and the channel, so mSamples
    // and mBreaks count what reached the unit and any gap in the pattern.
    directcall::SignalCheck check;
    for (uint32_t sample : played) {
        check.Take(directcall::kClientSignal | channel, sample);
    }
    return check;
}

bool AllZero(const std::vector<uint32_t>& samples)
{
    // Also true for an empty vector, so callers check for emptiness separately.
    return std::all_of(samples.begin(), samples.end(), [](uint32_t s) { return s == 0; });
}

struct Streaming {
    sim::Unit mUnit{sim::MainUnitIdentity(kMainGuid)};
    DriverMachine mDm;
    // Members initialize in declaration order, so mUnit and mDm exist before the unit is plugged
    // here; the client attaches later, in each test.
    kernel::DeviceObject* mPhysical = mDm.mMachine.PlugUnit(mUnit);
    directcall::DirectCallClient mClient{mDm.mMachine.Kernel()};

    windows::VexaDevice& Device() { return *mDm.Device(mUnit); }
    void Run(sim::Cycles cycles) { mDm.mMachine.Clock().RunFor(cycles); }
    bool RemoveAndUnload()
    {
        // The client is released even when removal fails, so its reference never outlives the
        // test. The result is true only when removal succeeded and unloading left nothing held.
        const bool removed = mDm.mMachine.RemoveUnit(mUnit) == kernel::STATUS_SUCCESS;
        mClient.Release();
        return removed && mDm.UnloadBalanced();
    }
};

class DirectCallEndToEnd : public testing::TestWithParam<uint32_t> {};

TEST_P(DirectCallEndToEnd, ThePatternAndMidiGoBothWaysAndNothingIsLeft)
{
    // One rate flag per run, 44100 or 96000, used as the plan's rate.
    const uint32_t rateFlag = GetParam();
    Streaming s;
    ASSERT_TRUE(s.mClient.Attach(s.mPhysical));
    EXPECT_EQ(s.mClient.Facts().mName, "Vexa");
    EXPECT_EQ(s.mClient.Facts().mOutputNames, (std::vector<std::string>{"Analog 1", "Analog 2", "SPDIF 1", "SPDIF 2"}));
    directcall::ClientPlan plan;
    plan.mRateFlags = rateFlag;
    // 0x13 sets output cables 0, 1 and 4.
    plan.mMidiOutCables = 0x13;
    ASSERT_TRUE(s.mClient.Open(plan));
    s.mClient.Start();
    s.Run(kSecond);
    // The first second's samples are discarded, so the checks see only the later second.
    s.mUnit.TakePlaybackSamples();
    s.Run(kSecond);
    const auto played = s.mUnit.TakePlaybackSamples();
    for (uint32_t channel : {0u, 1u}) {
        const directcall::SignalCheck check = AtTheUnit(channel, played[channel]);
        EXPECT_GT(check.mSamples, 0u) << channel;
        EXPECT_EQ(check.mBreaks, 0u) << channel;
    }
    for (uint32_t channel : {0u, 1u}) {
        ASSERT_EQ(s.mClient.InputChecks().count(channel), 1u);
        EXPECT_GT(s.mClient.InputChecks().at(channel).mSamples, 0u) << channel;
        EXPECT_EQ(s.mClient.InputChecks().at(channel).mBreaks, 0u) << channel;
    }

    // Two notes come from the unit on cables 1 and 2; only cable 1's reaches the client, as {0x10,
    // 0x91, 0x3C, 0x7F}.
    ASSERT_TRUE(s.mUnit.SendMidi({core::MakeMIDIEvent(1, 9, 0x91, 0x3C, 0x7F), core::MakeMIDIEvent(2, 9, 0x92, 0x3C, 0x7F)}));
    s.Run(800);
    EXPECT_EQ(s.mClient.MidiIn(), (std::vector<std::array<uint8_t, 4>>{{0x10, 0x91, 0x3C, 0x7F}}));
    // Cable 4 goes to the surface, not to the unit's MIDI out.
    EXPECT_EQ(s.mClient.SendMidi({{0x10, 0x81, 0x3C, 0x00}, {0x40, 0xB0, 0x10, 0x01}}), 2u);
    s.Run(800);
    // Cable 1's note off arrives as 0x18813C00: cable 1, kind 8, then 81 3C 00.
    EXPECT_EQ(s.mUnit.MidiOutput().Cable(1), (std::vector<uint32_t>{0x18813C00}));
    EXPECT_TRUE(s.mUnit.MidiOutput().Cable(4).empty());

    EXPECT_TRUE(s.RemoveAndUnload());
    // The removal sent the client one event.
    EXPECT_EQ(s.mClient.Events().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Rates, DirectCallEndToEnd, testing::Values(protocol::kRateFlag44100, protocol::kRateFlag96000),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return info.param == protocol::kRateFlag44100 ? "44100Hz" : "96000Hz";
                         });

TEST(DirectCallStreaming, AStartWithoutABufferStartsAudioAloneAndAStopSilencesTheOutputs)
{
    Streaming s;
    ASSERT_TRUE(s.mClient.Attach(s.mPhysical));
    ASSERT_TRUE(s.mClient.Open({}));
    // A null parameter starts audio alone and leaves MIDI stopped.
    s.mClient.Interface()->ExecuteCommand(protocol::DCI_START, 0, nullptr);
    s.Run(kSecond);
    EXPECT_GT(s.mClient.Periods(), 0u);
    ASSERT_TRUE(s.mUnit.SendMidi({core::MakeMIDIEvent(0, 9, 0x90, 0x3C, 0x7F)}));
    s.Run(800);
    EXPECT_TRUE(s.mClient.MidiIn().empty()) << "MIDI was not started";

    s.mClient.Interface()->ExecuteCommand(protocol::DCI_STOP, 0, nullptr);
    // The period count at the stop; no period may run after it.
    const uint64_t periods = s.mClient.Periods();
    s.Run(kSecond / 2);
    // Samples from the first half second after the stop are dropped, so the check sees only the
    // later half.
    s.mUnit.TakePlaybackSamples();
    s.Run(kSecond / 2);
    const auto played = s.mUnit.TakePlaybackSamples();
    EXPECT_EQ(s.mClient.Periods(), periods);
    // The outputs still play, but only zeros.
    EXPECT_FALSE(played[0].empty());
    EXPECT_TRUE(AllZero(played[0]));
    EXPECT_TRUE(AllZero(played[1]));
    EXPECT_TRUE(s.RemoveAndUnload());
}

TEST(DirectCallStreaming, ALatencyChangeAsksTheClientToStopAtPassiveLevelAndWaitsForIt)
{
    Streaming s;
    ASSERT_TRUE(s.mClient.Attach(s.mPhysical));
    ASSERT_TRUE(s.mClient.Open({}));
    s.mClient.Start();
    s.Run(kSecond);
    const uint32_t frames = s.Device().BufferFramesInUse();
    // The client keeps running when told, so the driver must hold the old size until the client
    // stops.
    s.mClient.mStopWhenTold = false;
    // Starts at Dispatch, so the check fails if the event never runs.
    kernel::Irql told = kernel::Irql::Dispatch;
    s.mClient.mOnEvent = [&](const directcall::ClientEvent&) { told = kernel::CurrentIrql(); };

    // Picks 3 or 4, whichever differs from the stored latency, so the change always takes effect.
    const uint32_t latency = s.Device().StoredSettings().mLatency == 3 ? 4 : 3;
    s.Device().StoreParameter(offsetof(protocol::SettingsBlock, mLatency), latency);
    s.Run(kSecond / 10);
    s.mDm.mMachine.RunWorkItems();
    ASSERT_EQ(s.mClient.Events().size(), 1u);
    EXPECT_EQ(s.mClient.Events()[0].mFirstWord, 0u);
    EXPECT_EQ(told, kernel::Irql::Passive);
    s.Run(kSecond / 10);
    s.mDm.mMachine.RunWorkItems();
    EXPECT_EQ(s.Device().BufferFramesInUse(), frames) << "not under the running client";

    s.mClient.Stop();
    s.mDm.mMachine.RunWorkItems();
    s.Run(kSecond / 10);
    // Once the client stops and work items run, the size in use becomes the one for the new
    // latency.
    EXPECT_EQ(s.Device().BufferFramesInUse(), protocol::BufferFramesForLatency(latency));
    EXPECT_TRUE(s.RemoveAndUnload());
}

TEST(DirectCallStreaming, ARateWhoseFloorMovesTheSizeInUseAsksTheClientToStop)
{
    Streaming s;
    s.Device().StoreParameter(offsetof(protocol::SettingsBlock, mLatency), 1); // 32 frames
    s.Run(kSecond);
    s.mDm.mMachine.RunWorkItems();
    // Latency 1 must be in effect before the client opens.
    ASSERT_EQ(s.Device().BufferFramesInUse(), 32u);
    ASSERT_TRUE(s.mClient.Attach(s.mPhysical));
    directcall::ClientPlan plan;
    plan.mRateFlags = protocol::kRateFlag48000;
    ASSERT_TRUE(s.mClient.Open(plan));
    s.mClient.Start();
    s.Run(kSecond / 2);
    EXPECT_TRUE(s.mClient.Events().empty());

    // Doubling the rate from 48000 moves the size in use, so the client must be told.
    s.Device().StoreParameter(offsetof(protocol::SettingsBlock, mSampleRate), 96000);
    // Waits for the event in up to ten steps of a tenth of a second each.
    for (int i = 0; i < 10 && s.mClient.Events().empty(); ++i) {
        s.Run(kSecond / 10);
        s.mDm.mMachine.RunWorkItems();
    }
    ASSERT_EQ(s.mClient.Events().size(), 1u);
    EXPECT_EQ(s.mClient.Events()[0].mFirstWord, 0u);
    EXPECT_TRUE(s.RemoveAndUnload());
}

TEST(DirectCallStreaming, WithAnAsioHostStreamingTooTheChangeWaitsForTheHostsStop)
{
    Streaming s;
    ASSERT_TRUE(s.mClient.Attach(s.mPhysical));
    ASSERT_TRUE(s.mClient.Open({}));
    s.mClient.Start();
    const uint32_t frames = s.Device().BufferFramesInUse();
    const uint32_t latency = s.Device().StoredSettings().mLatency == 3 ? 4 : 3;
    win32::UserProcess host(s.mDm.mMachine.Kernel());
    // The ASIO host runs as a user process that opens the device by its interface link, alongside
    // the direct-call client.
    host.Run([&] {
        asiohost::AsioHostSession session(win32::UserPathOf(s.Device().DeviceInterfaceLink()));
        ASSERT_TRUE(session.Begin({{0}, {0}, 200}));
        for (int period = 0; period < 40; ++period) {
            if (session.WaitForPeriod()) {
                session.OutputReady();
            }
            if (period == 10) {
                // Latency changes at period 10, while both the host and the client stream.
                s.Device().StoreParameter(offsetof(protocol::SettingsBlock, mLatency), latency);
            }
            if (period == 20) {
                s.mDm.mMachine.RunWorkItems(); // the event: the client stops inside it
            }
        }
        EXPECT_EQ(s.mClient.Events().size(), 1u);
        s.mDm.mMachine.RunWorkItems();
        // The client has stopped, but the size holds while the host still streams.
        EXPECT_EQ(s.Device().BufferFramesInUse(), frames) << "the host still streams";
        EXPECT_TRUE(session.End());
    });
    host.Exit();
    s.mDm.mMachine.RunWorkItems();
    s.Run(kSecond / 10);
    // The new size applies only after the host exits and the work items run.
    EXPECT_EQ(s.Device().BufferFramesInUse(), protocol::BufferFramesForLatency(latency));
    EXPECT_TRUE(s.RemoveAndUnload());
}

// Periods on a thread of their own while the client stops, then closes.
TEST(DirectCallStreaming, NoPeriodOutlivesTheStopAndNoneTouchesAClosedRing)
{
    wintest::WinMachine m;
    wintest::TestVexaDevice& d = m.Device();
    d.AllocateChannelHalves();
    // The test device runs the client's period itself; its channel halves are allocated here and
    // freed at the end.
    d.mRunClientPeriod = true;
    windows::DirectCallInterface* object = windows::DirectCallInterface::Create(m.mKernel, d);
    ASSERT_NE(object, nullptr);

    // An open request with one output and one input enabled and the ring wrap set; the command
    // writes the output rings' address back into the same buffer.
    std::vector<uint8_t> request(protocol::kOpenAudioBytes, 0);
    request[protocol::kOpenOutputEnablesAt] = 1;
    request[protocol::kOpenInputEnablesAt] = 1;
    const uint32_t wrap = protocol::kRingBytes;
    std::memcpy(&request[protocol::kOpenWrapAt], &wrap, 4);
    object->ExecuteCommand(protocol::DCI_OPEN_AUDIO, 0, request.data());
    uint64_t ring;
    std::memcpy(&ring, &request[protocol::kOpenOutputRingsAt], 8);
    ASSERT_NE(ring, 0u);

    struct Callback {
        std::atomic<uint64_t> calls{0};
        uint32_t* ring = nullptr;
        // Writes the position into the ring at word position / 4, counts the call, and asks for
        // the next position 256 bytes on, so every call touches the ring.
        static uint32_t Period(uint32_t position, void* context)
        {
            auto* self = static_cast<Callback*>(context);
            self->ring[position / 4] = position;
            self->calls.fetch_add(1);
            return position + 256;
        }
    } callback;
    callback.ring = reinterpret_cast<uint32_t*>(ring);
    object->SetCallbacks(nullptr, &Callback::Period, &callback);
    object->ExecuteCommand(protocol::DCI_START, 0, nullptr);

    std::atomic<bool> done{false};
    std::atomic<uint64_t> runs{0};
    std::thread periods([&] {
        // Periods run at Dispatch level on their own thread, alternating halves 0 and 1 until done
        // is set.
        kernel::IrqlScope dispatch(kernel::Irql::Dispatch);
        for (uint32_t half = 0; !done.load(); half ^= 1) {
            d.ProcessHostClients(half);
            runs.fetch_add(1);
        }
    });
    // Waits for 200 calls, so the stop lands while periods are running.
    while (callback.calls.load() < 200) {
        std::this_thread::yield();
    }
    object->ExecuteCommand(protocol::DCI_STOP, 0, nullptr);
    // The call count right after the stop; it must not grow after this point.
    const uint64_t afterStop = callback.calls.load();
    object->ExecuteCommand(protocol::DCI_CLOSE_AUDIO, 0, nullptr);
    // Waits for 200 more period runs after the close, so any late callback would show in the
    // count.
    for (const uint64_t closed = runs.load(); runs.load() < closed + 200;) {
        std::this_thread::yield();
    }
    done = true;
    periods.join();
    EXPECT_EQ(callback.calls.load(), afterStop);

    // Client state is released before the last reference and before the channel halves are freed.
    object->ReleaseClientState();
    object->Release();
    d.FreeChannelHalves();
}

} // namespace
