// The ASIO host's periods end to end: the unit streams on the simulated bus,
// the host process maps its halves, waits for its event, reads its input
// through its own mapping, writes its output and sends output-ready. Also the
// output-ready cases, buffer-size and rate changes while the host streams,
// and the always-streaming channels across a stop and a start.
#include "tests/windows/support/AsioHost.h"

#include "busdriver/core/IsochPacket.h"
#include "platform/kernel/Event.h"
#include "platform/kernel/Irql.h"
#include "protocol/AsioCommands.h"
#include "protocol/DeviceCommands.h"
#include "protocol/ParameterRecord.h"
#include "protocol/SettingsBlock.h"
#include "sim/StreamPacketFormat.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <map>
#include <ostream>
#include <vector>

namespace {

using wintest::HostHalves;
using wintest::HostProcess;
using wintest::Request;

using wintest::kLockWithin;
using wintest::kOutputSlot;
constexpr sim::Cycles kPeriodWithin = sim::kCyclesPerSecond / 10;

uint32_t BusWord(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

void StoreBusWord(uint8_t* p, uint32_t word)
{
    for (int i = 0; i < 4; ++i) {
        p[i] = uint8_t(word >> (24 - 8 * i));
    }
}

// Frame `frame`, quadlet `position` of an output list, as it goes on the wire.
uint32_t WireSample(const core::FrameList& list, uint32_t position, uint32_t frame)
{
    for (uint32_t s = 0; s < list.mSegmentCount; ++s) {
        if (frame < list.mSegmentFrames[s]) {
            return BusWord(list.mSegmentData[s] + 4 * (frame * list.mChannelCount + position));
        }
        frame -= list.mSegmentFrames[s];
    }
    return 0;
}

uint32_t* At(const HostHalves& halves, uint32_t half)
{
    return reinterpret_cast<uint32_t*>(uintptr_t(half == 0 ? halves.mHalfA : halves.mHalfB));
}

// Each channel's pattern samples run on gap-free from the first one seen.
class Continuity {
public:
    void Take(uint32_t channel, const uint32_t* samples, size_t count)
    {
        for (size_t i = 0; i < count; ++i) {
            if (sim::PatternChannel(samples[i]) != channel) {
                ++mForeign;
                continue;
            }
            auto found = mLast.find(channel);
            if (found != mLast.end() && samples[i] != sim::NextPatternSample(found->second)) {
                ++mGaps;
            }
            mLast[channel] = samples[i];
            ++mSamples;
        }
    }
    uint64_t mSamples = 0;
    uint64_t mGaps = 0;
    uint64_t mForeign = 0;

private:
    std::map<uint32_t, uint32_t> mLast;
};

class AsioStreaming : public testing::Test {
protected:
    void SetUp() override
    {
        wintest::RouteFileRequests(m);
        ASSERT_EQ(d.AllocatePacketMemory(), 0u);
        d.AllocateChannelHalves();
        ASSERT_EQ(d.HandlePlugIn(), 0u) << m.TakeLog();
        d.SetBufferFrames(256);
        d.SetUnitSampleRate(48000);
        // As after the functional device's start: a host's stop keeps audio on.
        d.SetDeviceStarted(true);
        d.mReapplyOnReinitialize = true;
        file = host.Open();
    }

    void TearDown() override
    {
        d.mAfterMove = {};
        d.mBeforeMove = {};
        d.mHoldPairings = false;
        d.mOnClientPeriod = {};
        host.End();
        d.HandleUnPlug();
        d.FreeChannelHalves();
        d.FreePacketMemory();
    }

    // The ASIO driver's order: info, buffers, start; then the unit streams.
    void StartHost(std::vector<uint32_t> outputs, std::vector<uint32_t> inputs)
    {
        mOutputChannels = outputs;
        mInputChannels = inputs;
        ASSERT_EQ(host.Command(file, protocol::CmdAsioGetInfo, nullptr, 0, 20).mStatus, kernel::STATUS_SUCCESS);
        const wintest::CommandResult created =
            host.CreateBuffers(file, Request(d.BufferFramesInUse(), outputs, inputs));
        ASSERT_EQ(created.mStatus, kernel::STATUS_SUCCESS);
        mInputs = host.Inputs(created, uint32_t(inputs.size()));
        mOutputs = host.Outputs(created, uint32_t(outputs.size()));
        const wintest::CommandResult started = host.Start(file, host.CreateEvent());
        ASSERT_EQ(started.mStatus, kernel::STATUS_SUCCESS);
        mIndex = reinterpret_cast<const volatile uint8_t*>(uintptr_t(host.Word(started)));
        ASSERT_NE(mIndex, nullptr);
        event = d.AsioEvent();
        ASSERT_NE(event, nullptr);
        ASSERT_EQ(d.StartAudio(), 0u) << m.TakeLog();
        ASSERT_TRUE(m.mClock.RunUntil([&] { return d.SyncState() == 2; }, kLockWithin)) << m.TakeLog();
    }

    // Runs until the host's event is set again; false when no period came.
    bool NextPeriod()
    {
        const uint64_t sets = event->SetCount();
        return m.mClock.RunUntil([&] { return event->SetCount() > sets; }, kPeriodWithin);
    }

    kernel::NTSTATUS Send(uint32_t command) { return host.Command(file, command, nullptr, 0, 0).mStatus; }

    uint32_t ResetRequestReported()
    {
        const wintest::CommandResult status = host.Command(file, protocol::CmdAsioGetClockStatus, nullptr, 0, 12);
        protocol::AsioClockStatus reported{};
        std::memcpy(&reported, status.mOut.data(), sizeof reported);
        return reported.mResetRequest;
    }

    wintest::WinMachine m;
    wintest::TestVexaDevice& d = m.Device();
    HostProcess host{m};
    kernel::HANDLE file = 0;
    kernel::Event* event = nullptr;
    const volatile uint8_t* mIndex = nullptr;
    std::vector<uint32_t> mOutputChannels;
    std::vector<uint32_t> mInputChannels;
    std::vector<HostHalves> mInputs;
    std::vector<HostHalves> mOutputs;
};

TEST_F(AsioStreaming, AHostPeriodCarriesItsSamplesBothWays)
{
    // The unit's input 3 and 9 come back out on outputs 3 and 9.
    StartHost({3, 9}, {3, 9});
    struct Move {
        uint32_t half;
        uint8_t index;
        uint64_t sets;
    };
    std::vector<Move> moves;
    d.mAfterMove = [&](uint32_t half) { moves.push_back({half, *d.HalfIndexByte(), event->SetCount()}); };
    // The host may wake the moment the event is set: the index must be in
    // place by then.
    std::vector<uint8_t> indexAtSet;
    event->ObserveSets([&] { indexAtSet.push_back(*d.HalfIndexByte()); });
    m.mUnit.TakePlaybackSamples();

    Continuity input;
    constexpr int kPeriods = 40;
    const uint32_t frames = d.BufferFramesInUse();
    for (int period = 0; period < kPeriods; ++period) {
        SCOPED_TRACE(period);
        const uint64_t sets = event->SetCount();
        moves.clear();
        indexAtSet.clear();
        ASSERT_TRUE(NextPeriod());
        ASSERT_EQ(moves.size(), 1u);
        ASSERT_EQ(indexAtSet.size(), 1u);
        EXPECT_EQ(indexAtSet[0], moves[0].half) << "the index is written before the event is set";
        EXPECT_EQ(event->SetCount(), sets + 1) << "the event fires once a period";
        EXPECT_EQ(moves[0].index, moves[0].half) << "the index is in place once the move is over";
        EXPECT_EQ(moves[0].sets, sets + 1);
        const uint32_t half = *mIndex;
        ASSERT_EQ(half, moves[0].half);

        const core::FrameList& list = d.OutputFrameList(half);
        for (size_t i = 0; i < mInputs.size(); ++i) {
            const uint32_t* in = At(mInputs[i], half);
            input.Take(mInputChannels[i], in, frames);
            std::memcpy(At(mOutputs[i], half), in, frames * 4);
            if (period > 0) {
                EXPECT_NE(WireSample(list, uint32_t(i), 0), in[0]) << "not packed before output-ready";
            }
        }
        ASSERT_EQ(Send(protocol::CmdAsioOutputReady), kernel::STATUS_SUCCESS);
        // The first output-ready after the info only ends the wait for it:
        // nothing of the host's reaches the wire.
        if (period == 0) {
            for (size_t i = 0; i < mOutputs.size(); ++i) {
                EXPECT_NE(WireSample(list, uint32_t(i), 0), At(mOutputs[i], half)[0]) << "packed after the info";
            }
        }
        if (period > 0) {
            for (size_t i = 0; i < mOutputs.size(); ++i) {
                EXPECT_EQ(WireSample(list, uint32_t(i), 0), At(mOutputs[i], half)[0]);
                EXPECT_EQ(WireSample(list, uint32_t(i), frames - 1), At(mOutputs[i], half)[frames - 1]);
            }
        }
    }
    EXPECT_EQ(input.mGaps, 0u);
    EXPECT_EQ(input.mForeign, 0u);
    EXPECT_EQ(input.mSamples, uint64_t(kPeriods) * frames * mInputs.size());

    Continuity played;
    const auto samples = m.mUnit.TakePlaybackSamples();
    for (uint32_t channel : mOutputChannels) {
        played.Take(channel, samples[channel].data(), samples[channel].size());
    }
    EXPECT_EQ(played.mGaps, 0u);
    EXPECT_GE(played.mSamples, uint64_t(kPeriods - 4) * frames * mOutputs.size());

    event->ObserveSets({});

    // Stopped and disposed: no more wake-ups, nothing left in the host.
    EXPECT_EQ(Send(protocol::CmdAsioStop), kernel::STATUS_SUCCESS);
    EXPECT_EQ(Send(protocol::CmdAsioDisposeBuffers), kernel::STATUS_SUCCESS);
    EXPECT_EQ(host.Mappings(), 0u);
    EXPECT_FALSE(NextPeriod());
    EXPECT_EQ(d.UseCount(3), 0u);
    EXPECT_EQ(d.UseCount(kOutputSlot + 9), 0u);
}

TEST_F(AsioStreaming, OutputReadyPacksEachDeferredBufferOnce)
{
    StartHost({4}, {4});
    ASSERT_TRUE(NextPeriod());
    EXPECT_TRUE(d.AwaitingFirstOutputReady());
    EXPECT_TRUE(d.OutputDeferred()) << "deferred also while the first output-ready is awaited";
    ASSERT_EQ(Send(protocol::CmdAsioOutputReady), kernel::STATUS_SUCCESS);
    EXPECT_FALSE(d.AwaitingFirstOutputReady());

    struct Case {
        const char* name;
        uint32_t readies;
        bool restartList; // the engine starts on the list again before the pack
        bool packed;
    };
    const Case cases[] = {
        {"One", 1, false, true},
        {"TwoInOnePeriod", 2, false, true},
        {"ListRestartedMeanwhile", 1, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(NextPeriod());
        const uint32_t half = *mIndex;
        core::FrameList& list = d.MutableOutputFrameList(half);
        uint32_t* out = At(mOutputs[0], half);
        out[0] = 0x0A0B0C0D;
        const uint32_t before = WireSample(list, 0, 0);
        if (c.restartList) {
            ++list.mSequence;
        }
        ASSERT_EQ(Send(protocol::CmdAsioOutputReady), kernel::STATUS_SUCCESS);
        EXPECT_EQ(WireSample(list, 0, 0), c.packed ? 0x0A0B0C0Du : before);
        if (c.restartList) {
            --list.mSequence;
        }
        EXPECT_FALSE(d.OutputDeferred()) << "one take";
        if (c.readies == 2) {
            out[0] = 0x01020304;
            ASSERT_EQ(Send(protocol::CmdAsioOutputReady), kernel::STATUS_SUCCESS);
            EXPECT_EQ(WireSample(list, 0, 0), 0x0A0B0C0Du) << "a second output-ready packs nothing";
        }
    }

    // Stopped: output-ready has no effect.
    ASSERT_TRUE(NextPeriod());
    EXPECT_EQ(Send(protocol::CmdAsioStop), kernel::STATUS_SUCCESS);
    EXPECT_EQ(Send(protocol::CmdAsioOutputReady), kernel::STATUS_SUCCESS);
    EXPECT_TRUE(d.OutputDeferred());
}

// An output-ready held until the unit has heard the first frame of its
// period: the host's first of the run, which would pack silence, or a later
// one, which would pack its samples; the period beginning in the tail of the
// other half's list, as the engine lays it out, or with its own list's first
// packet. That packet follows the other list's end, whose completion starts
// the next period: it is held meanwhile, as a late DPC would be.
struct LateOutputCase {
    const char* mName;
    bool mFirstOfRun;
    bool mBeginsOwnList;
    // Whole packets, for the own-list cases: each list then carries one
    // period's frames.
    uint32_t mFrames;
};

void PrintTo(const LateOutputCase& c, std::ostream* out) { *out << c.mName; }

constexpr sim::Cycles kHostAnswersAfter = 4;

class LateOutputReady : public AsioStreaming, public testing::WithParamInterface<LateOutputCase> {};

// Lays a record over its own list's packets alone, as if the other half's
// list had carried none of its frames: those give way to as many from the
// end of its own list, which the next record began with.
void LayOverOwnList(core::FrameList& record, const core::FrameList& next, uint8_t* ownFirstPacket)
{
    core::FrameList laid = record;
    laid.mSegmentCount = 0;
    laid.mFrames = 0;
    const auto append = [&](uint8_t* data, uint32_t frames) {
        const uint32_t taken = std::min(frames, laid.mCapacity - laid.mFrames);
        if (taken != 0 && laid.mSegmentCount < core::kMaxSegments) {
            laid.mSegmentData[laid.mSegmentCount] = data;
            laid.mSegmentFrames[laid.mSegmentCount] = taken;
            ++laid.mSegmentCount;
            laid.mFrames += taken;
        }
    };
    bool own = false;
    for (uint32_t s = 0; s < record.mSegmentCount; ++s) {
        own = own || record.mSegmentData[s] == core::TxData(ownFirstPacket);
        if (own) {
            append(record.mSegmentData[s], record.mSegmentFrames[s]);
        }
    }
    for (uint32_t s = 0; own && s < next.mSegmentCount; ++s) {
        append(next.mSegmentData[s], next.mSegmentFrames[s]);
    }
    if (own) {
        record = laid;
    }
}

TEST_P(LateOutputReady, PacksNothingIntoPacketsOnTheWireAndIsCounted)
{
    const LateOutputCase& c = GetParam();
    d.SetBufferFrames(c.mFrames);
    StartHost({4}, {4});
    if (!c.mFirstOfRun) {
        ASSERT_TRUE(NextPeriod());
        ASSERT_EQ(Send(protocol::CmdAsioOutputReady), kernel::STATUS_SUCCESS);
    }
    if (c.mBeginsOwnList) {
        d.mBeforeMove = [&](uint32_t half, core::FrameList& list) {
            LayOverOwnList(list, d.MutableOutputFrameList(half ^ 1), d.TransmitSlots(half)[0]);
        };
    }

    ASSERT_TRUE(NextPeriod());
    ASSERT_EQ(d.AwaitingFirstOutputReady(), c.mFirstOfRun);
    const uint32_t half = *mIndex;
    const core::FrameList& list = d.MutableOutputFrameList(half);
    ASSERT_EQ(list.mSegmentData[0] == core::TxData(d.TransmitSlots(half)[0]), c.mBeginsOwnList);
    ASSERT_EQ(list.mFrames, list.mCapacity);
    // The record's first frame marked in its packet; the host's answer is
    // held until the unit has heard that frame.
    constexpr uint32_t kMarker = 0x7E57AB1E;
    StoreBusWord(list.mSegmentData[0], kMarker);
    std::vector<uint32_t> held(list.mFrames);
    for (uint32_t f = 0; f < held.size(); ++f) {
        held[f] = WireSample(list, 0, f);
        At(mOutputs[0], half)[f] = 0x0A000000 | f;
    }
    if (c.mFirstOfRun) {
        for (uint32_t f = 1; f < held.size(); ++f) {
            ASSERT_EQ(held[f], 0u) << "a new run's slots carry silence";
        }
    }
    m.mUnit.TakePlaybackSamples();
    const uint64_t sets = event->SetCount();
    d.mHoldPairings = c.mBeginsOwnList;
    bool heard = false;
    ASSERT_TRUE(m.mClock.RunUntil(
        [&] {
            const sim::UnitPlaybackStream::ChannelSamples played = m.mUnit.TakePlaybackSamples();
            for (uint32_t sample : played[4]) {
                heard = heard || sample == kMarker;
            }
            return heard;
        },
        kPeriodWithin));
    ASSERT_EQ(event->SetCount(), sets) << "still in the same period";

    const uint32_t late = d.LateOutputs();
    ASSERT_EQ(Send(protocol::CmdAsioOutputReady), kernel::STATUS_SUCCESS);
    EXPECT_EQ(d.LateOutputs(), late + 1);
    EXPECT_FALSE(d.AwaitingFirstOutputReady());
    for (uint32_t f = 0; f < held.size(); ++f) {
        ASSERT_EQ(WireSample(list, 0, f), held[f]) << f;
    }
    d.ReleaseHeldPairings();

    // The next period plays the host's samples, answered a few cycles in,
    // well before its first packet.
    ASSERT_TRUE(NextPeriod());
    const uint32_t next = *mIndex;
    At(mOutputs[0], next)[0] = 0x0A0B0C0D;
    m.mClock.RunFor(kHostAnswersAfter);
    ASSERT_EQ(Send(protocol::CmdAsioOutputReady), kernel::STATUS_SUCCESS);
    EXPECT_EQ(WireSample(d.MutableOutputFrameList(next), 0, 0), 0x0A0B0C0Du);
    EXPECT_EQ(d.LateOutputs(), late + 1);
}

INSTANTIATE_TEST_SUITE_P(AsioStreaming, LateOutputReady,
                         testing::Values(LateOutputCase{"Later", false, false, 256},
                                         LateOutputCase{"FirstOfTheRun", true, false, 256},
                                         LateOutputCase{"LaterBeginningItsOwnList", false, true, 192},
                                         LateOutputCase{"FirstOfTheRunBeginningItsOwnList", true, true, 192}),
                         [](const testing::TestParamInfo<LateOutputCase>& info) { return info.param.mName; });

TEST_F(AsioStreaming, AClientPeriodRacingTheEngineLeavesTheRestartedListAlone)
{
    // The direct-call client also streams: output-ready runs its period, and
    // the engine starts on the list again while that period runs.
    StartHost({6}, {6});
    ASSERT_TRUE(NextPeriod());
    ASSERT_EQ(Send(protocol::CmdAsioOutputReady), kernel::STATUS_SUCCESS);
    d.SetDirectOutputs(true, 0);
    ASSERT_TRUE(NextPeriod());
    const uint32_t half = *mIndex;
    core::FrameList& list = d.MutableOutputFrameList(half);
    At(mOutputs[0], half)[0] = 0x0A0B0C0D;
    const uint32_t before = WireSample(list, 0, 0);
    d.mOnClientPeriod = [&](uint32_t) { ++list.mSequence; };
    const size_t calls = d.mPeriodCalls.size();
    ASSERT_EQ(Send(protocol::CmdAsioOutputReady), kernel::STATUS_SUCCESS);
    EXPECT_EQ(d.mPeriodCalls.size(), calls + 1);
    EXPECT_EQ(WireSample(list, 0, 0), before);
    d.mOnClientPeriod = {};
    --list.mSequence;
    d.SetDirectOutputs(false, 0);
}

TEST_F(AsioStreaming, ALatencyChangeWaitsForTheHostsStop)
{
    StartHost({2}, {2});
    const uint32_t frames = d.BufferFramesInUse();
    d.StoreParameter(offsetof(protocol::SettingsBlock, mLatency), 6);
    m.mClock.RunFor(kPeriodWithin);
    EXPECT_TRUE(d.BufferSizePending());
    EXPECT_EQ(ResetRequestReported(), 1u);
    EXPECT_EQ(ResetRequestReported(), 0u) << "reported once";
    EXPECT_EQ(d.mReapplications, 0u);

    // A bus-reset pass meanwhile re-applies the size in use.
    d.ReapplyBufferSize();
    m.mClock.RunFor(kPeriodWithin);
    EXPECT_EQ(d.BufferFramesRequested(), frames);
    EXPECT_TRUE(NextPeriod());

    // The host's stop lets it through.
    EXPECT_EQ(Send(protocol::CmdAsioStop), kernel::STATUS_SUCCESS);
    EXPECT_FALSE(d.BufferSizePending());
    EXPECT_EQ(d.BufferFramesRequested(), 1024u);
}

TEST_F(AsioStreaming, WithTheDirectCallClientStreamingTooTheChangeWaitsForBoth)
{
    StartHost({2}, {2});
    d.SetDirectOutputs(true, 0);
    d.BufferSizeChanged();
    EXPECT_EQ(Send(protocol::CmdAsioStop), kernel::STATUS_SUCCESS);
    EXPECT_TRUE(d.BufferSizePending());
    EXPECT_EQ(d.mReapplications, 0u);
    d.SetDirectOutputs(false, 0);
    d.RestoreStreaming();
    EXPECT_FALSE(d.BufferSizePending());
    EXPECT_EQ(d.mReapplications, 1u);

    // With nobody streaming, a change from the settings pump's completion
    // only asks for the work item.
    {
        kernel::IrqlScope completion(kernel::Irql::Dispatch);
        d.BufferSizeChanged();
    }
    EXPECT_EQ(d.mReapplications, 2u);
    EXPECT_FALSE(d.BufferSizePending());
}

// What the direct-call client's event callback saw.
struct EventSeen {
    uint32_t mCode = 0;
    core::TarroBaseDevice* mSelected = nullptr;
};
EventSeen gEventSeen;

TEST_F(AsioStreaming, TheDirectCallClientMayAskForTheSelectedUnitFromItsSizeChangeEvent)
{
    StartHost({2}, {2});
    d.SetDirectOutputs(true, 0);
    gEventSeen = {};
    d.SetEventCallback([](uint32_t code, uint32_t, void*, void* device) -> uint32_t {
        auto* client = static_cast<windows::AudioClientInterface*>(device);
        gEventSeen.mCode = code;
        // Takes the driver lock: the command that led here must not hold it.
        gEventSeen.mSelected = static_cast<windows::TarroWinDevice*>(client)->GetSelectedUnit();
        return 0;
    });
    const protocol::ParameterRecord latency = {protocol::kTag, protocol::kFormatVersion,
                                               offsetof(protocol::SettingsBlock, mLatency), 6};
    EXPECT_EQ(host.Command(file, protocol::CmdSetParameter, &latency, sizeof latency, 0).mStatus,
              kernel::STATUS_SUCCESS);
    m.mClock.RunFor(kPeriodWithin);
    EXPECT_EQ(gEventSeen.mCode, 0x2005u);
    EXPECT_EQ(gEventSeen.mSelected, &d);
    EXPECT_TRUE(d.BufferSizePending());
    d.SetEventCallback(nullptr);
    d.SetDirectOutputs(false, 0);
}

TEST_F(AsioStreaming, ARateChangeThatMovesTheSizeInUseAsksTheHostToReset)
{
    d.SetBufferFrames(32);
    d.SetUnitSampleRate(48000);
    StartHost({2}, {2});
    ASSERT_EQ(d.BufferFramesInUse(), 32u);
    EXPECT_EQ(ResetRequestReported(), 0u);
    const uint32_t rate = 96000;
    EXPECT_EQ(host.Command(file, protocol::CmdAsioSetSampleRate, &rate, 4, 0).mStatus, kernel::STATUS_SUCCESS);
    EXPECT_EQ(d.BufferFramesInUse(), 64u) << "the engine's floor at high rates";
    EXPECT_EQ(ResetRequestReported(), 1u);
    EXPECT_EQ(ResetRequestReported(), 0u);
}

TEST_F(AsioStreaming, APeriodWhoseInputDoesNotMatchTheChannelsWakesNobody)
{
    StartHost({2}, {2});
    ASSERT_TRUE(NextPeriod());
    // The first ends the wait for it, the second takes the deferred buffer.
    ASSERT_EQ(Send(protocol::CmdAsioOutputReady), kernel::STATUS_SUCCESS);
    ASSERT_EQ(Send(protocol::CmdAsioOutputReady), kernel::STATUS_SUCCESS);
    const uint64_t sets = event->SetCount();
    const uint8_t index = *mIndex;
    // A list built for other channels (or another size) than the stream has now.
    for (auto spoil : {+[](core::FrameList& l) { l.mChannelMask ^= 1u << 11; },
                       +[](core::FrameList& l) { ++l.mChannelCount; }, +[](core::FrameList& l) { l.mFrames -= 1; },
                       +[](core::FrameList& l) { l.mCapacity *= 2; }}) {
        core::FrameList stale = d.InputFrameList(1 - index);
        spoil(stale);
        d.MoveSamples(1 - index, stale, d.MutableOutputFrameList(1 - index));
        EXPECT_EQ(event->SetCount(), sets);
        EXPECT_EQ(*mIndex, index);
        EXPECT_FALSE(d.OutputDeferred());
    }
}

// ---- Always-streaming channels ----

class AlwaysStreaming : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(d.AllocatePacketMemory(), 0u);
        d.AllocateChannelHalves();
        ASSERT_EQ(d.HandlePlugIn(), 0u) << m.TakeLog();
    }
    void TearDown() override
    {
        d.HandleUnPlug();
        d.FreeChannelHalves();
        d.FreePacketMemory();
    }
    void SetMasks(uint32_t inputs, uint32_t outputs)
    {
        d.StoreParameter(offsetof(protocol::SettingsBlock, mInputStreamMask), inputs);
        d.StoreParameter(offsetof(protocol::SettingsBlock, mOutputStreamMask), outputs);
        m.mClock.RunFor(sim::kCyclesPerSecond / 100);
    }

    wintest::WinMachine m;
    wintest::TestVexaDevice& d = m.Device();
};

TEST_F(AlwaysStreaming, MaskChangesClaimAndReleaseAcrossAStopAndAStart)
{
    d.UseInputChannel(1, 1); // another client's claim stays through it all
    struct Step {
        const char* name;
        bool restart;
        uint32_t inputs, outputs;
        uint32_t in1, in2, in5, out0, out7;
    };
    const Step steps[] = {
        {.name = "First", .restart = false, .inputs = 0x6, .outputs = 0x81,
         .in1 = 2, .in2 = 1, .in5 = 0, .out0 = 1, .out7 = 1},
        {.name = "StartAfterStop", .restart = true, .inputs = 0x6, .outputs = 0x81,
         .in1 = 2, .in2 = 1, .in5 = 0, .out0 = 1, .out7 = 1},
        {.name = "Shrink", .restart = false, .inputs = 0x20, .outputs = 0x1,
         .in1 = 1, .in2 = 0, .in5 = 1, .out0 = 1, .out7 = 0},
        {.name = "StartAfterStopAgain", .restart = true, .inputs = 0x20, .outputs = 0x1,
         .in1 = 1, .in2 = 0, .in5 = 1, .out0 = 1, .out7 = 0},
        {.name = "None", .restart = false, .inputs = 0, .outputs = 0,
         .in1 = 1, .in2 = 0, .in5 = 0, .out0 = 0, .out7 = 0},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        if (s.restart) {
            // A start after a stop keeps the halves and the claims.
            const windows::ChannelHalfPair kept = d.ChannelHalves(2);
            EXPECT_EQ(d.AllocateChannelHalves(), 0u);
            EXPECT_EQ(d.ChannelHalves(2).mHalfA, kept.mHalfA);
        }
        SetMasks(s.inputs, s.outputs);
        EXPECT_EQ(d.UseCount(1), s.in1);
        EXPECT_EQ(d.UseCount(2), s.in2);
        EXPECT_EQ(d.UseCount(5), s.in5);
        EXPECT_EQ(d.UseCount(kOutputSlot + 0), s.out0);
        EXPECT_EQ(d.UseCount(kOutputSlot + 7), s.out7);
        EXPECT_EQ(d.ActiveHalves(2).mHalfA != nullptr, s.in2 != 0);
    }
    d.UseInputChannel(1, 0);
}

} // namespace
