// The start of both streams on one bus cycle, the check for a start that
// came too late, the stop and its order, and the re-submission of each half
// with its scheduled transmit cycle.
#include "busdriver/windows/CycleTime.h"
#include "busdriver/windows/IsochStreamResource.h"
#include "tests/windows/support/IsochSetup.h"

#include "platform/ieee1394/IsochDescriptor.h"
#include "protocol/UnitRegisters.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using ieee1394::IrbFunction;
using windows::AddCycles;
using windows::TarroWinDevice;
using wintest::IsochSetup;
using wintest::RequestFilter;

// Packs a bus cycle time: seconds from bit 25, cycle count (0..7999) from bit 12, offset in the
// low 12 bits. For example, Time(10, 3000, 0x7FF) is 10 << 25 | 3000 << 12 | 0x7FF.
constexpr uint32_t Time(uint32_t seconds, uint32_t cycles, uint32_t offset = 0)
{
    return seconds << 25 | cycles << 12 | offset;
}

// The cycle-time queries answer these, one a query.
void AnswerCycleTimes(IsochSetup& s, std::vector<uint32_t> answers)
{
    // The counter is shared by every copy of the handler. Queries after the last answer keep the
    // bus's own value.
    auto next = std::make_shared<size_t>(0);
    s.mFilter.OnAnswer(IrbFunction::IsochQueryCycleTime, [answers, next](ieee1394::Irb& irb, kernel::NTSTATUS&) {
        if (*next < answers.size()) {
            irb.u.IsochQueryCycleTime.CycleTime = answers[(*next)++];
        }
    });
}

// Returns the recorded requests of one function, in the order the filter saw them.
std::vector<RequestFilter::Seen> Of(const RequestFilter& filter, IrbFunction function)
{
    std::vector<RequestFilter::Seen> found;
    for (const RequestFilter::Seen& seen : filter.Requests()) {
        if (seen.mFunction == function) {
            found.push_back(seen);
        }
    }
    return found;
}

// The start is the queried cycle plus 4096 cycles, with the offset dropped. Cycles carry into
// seconds at 8000, and seconds wrap after 127. Time(10, 5000) gives 9096 cycles, which is Time(11,
// 1096). Time(127, 7999, 0x123) gives 12095 cycles, which carries into second 128, wraps to 0, and
// so gives Time(0, 4095).
TEST(IsochStart, BothStreamsStart4096CyclesAheadOnOneCycle)
{
    struct Case {
        uint32_t now;
        uint32_t start;
    };
    const Case cases[] = {
        {Time(0, 0), Time(0, 4096)},
        {Time(10, 3000, 0x7FF), Time(10, 7096)},
        {Time(10, 5000), Time(11, 1096)},
        {Time(127, 7999, 0x123), Time(0, 4095)},
    };
    for (const Case& c : cases) {
        IsochSetup s;
        ASSERT_EQ(s.AllocateBoth(), 0u);
        // Two answers: the first sets the start, the second is the later check. They are equal, so
        // the start is never late.
        AnswerCycleTimes(s, {c.now, c.now});
        s.mFilter.ClearRequests();
        // Clears the flag so the check below sees only what this start did.
        s.mDevice.SetStreamBroken(false);
        ASSERT_EQ(s.mDevice.StartIsochStreams(), 0u);

        const auto listens = Of(s.mFilter, IrbFunction::IsochListen);
        const auto talks = Of(s.mFilter, IrbFunction::IsochTalk);
        ASSERT_EQ(listens.size(), 1u);
        ASSERT_EQ(talks.size(), 1u);
        EXPECT_EQ(listens[0].mCycleTime, c.start) << std::hex << c.now;
        EXPECT_EQ(talks[0].mCycleTime, c.start);
        EXPECT_EQ(listens[0].mHandle, s.mDevice.InputResource()->mResourceHandle.mHandle);
        EXPECT_EQ(talks[0].mHandle, s.mDevice.OutputResource()->mResourceHandle.mHandle);

        // Transmit list B follows list A without a gap, and the next list B.
        const uint32_t packetsA = s.mDevice.ReceivePackets(0);
        const uint32_t packetsB = s.mDevice.ReceivePackets(1);
        const windows::IsochStreamResource& output = *s.mDevice.OutputResource();
        EXPECT_EQ(output.mListA.mDescriptors[0].CycleTime, c.start);
        // List B starts packetsA cycles after list A. NextTxCycleTime then lies packetsA +
        // packetsB cycles after the start, where the next list A will go.
        EXPECT_EQ(output.mListB.mDescriptors[0].CycleTime, AddCycles(c.start, packetsA));
        EXPECT_EQ(s.mDevice.NextTxCycleTime(), AddCycles(c.start, packetsA + packetsB));
        EXPECT_FALSE(s.mDevice.IsStreamBroken());
    }
}

// Order of requests: the cycle-time query, four attaches (input A and B, then output A and B),
// listen, the record enable write, the playback enable write, talk, and a second query to check
// that the start was not already past.
TEST(IsochStart, RequestsInTheirOrder)
{
    IsochSetup s;
    ASSERT_EQ(s.AllocateBoth(), 0u);
    s.mFilter.ClearRequests();
    ASSERT_EQ(s.mDevice.StartIsochStreams(), 0u);

    const std::vector<IrbFunction> expected = {
        IrbFunction::IsochQueryCycleTime, IrbFunction::IsochAttachBuffers, IrbFunction::IsochAttachBuffers,
        IrbFunction::IsochAttachBuffers,  IrbFunction::IsochAttachBuffers, IrbFunction::IsochListen,
        IrbFunction::AsyncWrite,          IrbFunction::AsyncWrite,         IrbFunction::IsochTalk,
        IrbFunction::IsochQueryCycleTime,
    };
    EXPECT_EQ(s.mFilter.Functions(), expected);
    const auto& seen = s.mFilter.Requests();
    const ieee1394::BusHandle input = s.mDevice.InputResource()->mResourceHandle.mHandle;
    const ieee1394::BusHandle output = s.mDevice.OutputResource()->mResourceHandle.mHandle;
    EXPECT_EQ(seen[1].mHandle, input);
    EXPECT_EQ(seen[1].mDescriptorCount, s.mDevice.ReceivePackets(0));
    EXPECT_EQ(seen[2].mHandle, input);
    EXPECT_EQ(seen[2].mDescriptorCount, s.mDevice.ReceivePackets(1));
    EXPECT_EQ(seen[3].mHandle, output);
    EXPECT_EQ(seen[3].mDescriptorCount, s.mDevice.TransmitPackets(0));
    EXPECT_EQ(seen[4].mHandle, output);
    EXPECT_EQ(seen[4].mDescriptorCount, s.mDevice.TransmitPackets(1));
    // Both enable registers get 1, record before playback, and both writes come between listen and
    // talk.
    EXPECT_EQ(seen[6].mOffset, protocol::kRegRecordEnable);
    EXPECT_EQ(seen[6].mValue, 1u);
    EXPECT_EQ(seen[7].mOffset, protocol::kRegPlaybackEnable);
    EXPECT_EQ(seen[7].mValue, 1u);
    // After the start all four lists are with the bus.
    for (uint32_t list = 0; list < 4; ++list) {
        EXPECT_TRUE(s.mDevice.ListPending(list)) << list;
    }
    EXPECT_TRUE(s.mDevice.StreamsRunning());
    EXPECT_TRUE(s.mDevice.InputResource()->mRunning);
    EXPECT_TRUE(s.mDevice.OutputResource()->mRunning);
}

// The second query is compared with the start, which is the first query plus 4096 cycles. From
// Time(1, 0) the start is Time(1, 4096): 4096 is in time and 4097 is past. From Time(127, 7000),
// 11096 cycles wraps to Time(0, 3096), so 3097 is past and 3095 is not.
TEST(IsochStart, AStartAlreadyPastBreaksTheStream)
{
    struct Case {
        const char* name;
        uint32_t first;
        uint32_t second;
        bool broken;
    };
    const Case cases[] = {
        {"a cycle before the start", Time(1, 0), Time(1, 4095), false},
        {"at the start", Time(1, 0), Time(1, 4096), false},
        {"a cycle after", Time(1, 0), Time(1, 4097), true},
        {"seconds later", Time(1, 0), Time(3, 0), true},
        {"past across the wrap", Time(127, 7000), Time(0, 3097), true},
        {"before, across the wrap", Time(127, 7000), Time(0, 3095), false},
    };
    for (const Case& c : cases) {
        IsochSetup s;
        ASSERT_EQ(s.AllocateBoth(), 0u);
        AnswerCycleTimes(s, {c.first, c.second});
        s.mDevice.SetStreamBroken(false);
        // A late start still returns 0; it only marks the stream broken.
        EXPECT_EQ(s.mDevice.StartIsochStreams(), 0u) << c.name;
        EXPECT_EQ(s.mDevice.IsStreamBroken(), c.broken) << c.name;
    }
}

// Start returns 99 and sends nothing unless both directions are allocated, checked first with none
// and then with input only.
TEST(IsochStart, NeedsBothDirectionsAllocated)
{
    IsochSetup s;
    s.mFilter.ClearRequests();
    EXPECT_EQ(s.mDevice.StartIsochStreams(), 99u);
    ASSERT_EQ(s.mDevice.AllocateIsochResources(s.mDevice.InputStream(), core::StreamDirection::Input), 0u);
    s.mFilter.ClearRequests();
    EXPECT_EQ(s.mDevice.StartIsochStreams(), 99u);
    EXPECT_TRUE(s.mFilter.Requests().empty());
    EXPECT_FALSE(s.mDevice.StreamsRunning());
}

// Order of the stop: record enable to 0, stop input, stop output, playback enable to 0, then the
// input lists are detached and after them the output lists.
TEST(IsochStop, RecordOffFirstPlaybackOffAfterItsStopThenEveryListDetached)
{
    IsochSetup s;
    ASSERT_EQ(s.AllocateBoth(), 0u);
    ASSERT_EQ(s.mDevice.StartIsochStreams(), 0u);
    s.mMachine.TakeLog();
    s.mFilter.ClearRequests();
    ASSERT_EQ(s.mDevice.StopIsochStreams(), 0u);

    const std::vector<IrbFunction> expected = {
        IrbFunction::AsyncWrite,         IrbFunction::IsochStop,          IrbFunction::IsochStop,
        IrbFunction::AsyncWrite,         IrbFunction::IsochDetachBuffers, IrbFunction::IsochDetachBuffers,
        IrbFunction::IsochDetachBuffers, IrbFunction::IsochDetachBuffers,
    };
    ASSERT_EQ(s.mFilter.Functions(), expected);
    const auto& seen = s.mFilter.Requests();
    const ieee1394::BusHandle input = s.mDevice.InputResource()->mResourceHandle.mHandle;
    const ieee1394::BusHandle output = s.mDevice.OutputResource()->mResourceHandle.mHandle;
    EXPECT_EQ(seen[0].mOffset, protocol::kRegRecordEnable);
    EXPECT_EQ(seen[0].mValue, 0u);
    EXPECT_EQ(seen[1].mHandle, input);
    EXPECT_EQ(seen[2].mHandle, output);
    EXPECT_EQ(seen[3].mOffset, protocol::kRegPlaybackEnable);
    EXPECT_EQ(seen[3].mValue, 0u);
    EXPECT_EQ(seen[4].mHandle, input);
    EXPECT_EQ(seen[5].mHandle, input);
    EXPECT_EQ(seen[6].mHandle, output);
    EXPECT_EQ(seen[7].mHandle, output);

    // The detached lists ended without reaching the engine or asking for a restart.
    for (uint32_t list = 0; list < 4; ++list) {
        EXPECT_FALSE(s.mDevice.ListPending(list)) << list;
    }
    // No detached list reached the engine as a completion, no request is still held, and the empty
    // log shows that no restart was asked for.
    EXPECT_EQ(s.mDevice.Completions(true, 0) + s.mDevice.Completions(false, 0), 0u);
    EXPECT_EQ(s.mDevice.Outstanding(), 0);
    EXPECT_EQ(s.mMachine.TakeLog(), "");
    EXPECT_FALSE(s.mDevice.InputResource()->mRunning);
    EXPECT_FALSE(s.mDevice.OutputResource()->mRunning);

    // With the streams stopped a half is not handed back.
    s.mFilter.ClearRequests();
    // Handing back a half after the stop sends no attach, and the list stays not pending.
    s.mDevice.SubmitBuffers(0, 10, 10, s.mDevice.TransmitLengths(0));
    EXPECT_TRUE(s.mFilter.Requests().empty());
    EXPECT_FALSE(s.mDevice.ListPending(TarroWinDevice::kReceiveA));
    EXPECT_EQ(s.mDevice.Outstanding(), 0);
}

// Each transmit attach's cycle is the previous attach's cycle plus its descriptor count, so the
// transmit lists follow one another with no gap and no overlap.
TEST(IsochStreams, EachTransmitListStartsWhereThePreviousEnds)
{
    IsochSetup s;
    ASSERT_EQ(s.AllocateBoth(), 0u);
    ASSERT_EQ(s.mDevice.StartIsochStreams(), 0u);
    // Past the start and a few halves: the record stream's header-only
    // packets complete the receive lists, the engine hands each half back.
    s.mMachine.mClock.RunFor(4096 + 8 * 400);
    const ieee1394::BusHandle output = s.mDevice.OutputResource()->mResourceHandle.mHandle;
    std::vector<RequestFilter::Seen> transmit;
    // Keeps only the attaches on the output handle, which includes the two made at the start.
    for (const RequestFilter::Seen& seen : Of(s.mFilter, IrbFunction::IsochAttachBuffers)) {
        if (seen.mHandle == output) {
            transmit.push_back(seen);
        }
    }
    ASSERT_GE(transmit.size(), 6u);
    for (size_t i = 1; i < transmit.size(); ++i) {
        EXPECT_EQ(transmit[i].mCycleTime, AddCycles(transmit[i - 1].mCycleTime, transmit[i - 1].mDescriptorCount)) << i;
    }
    // The receive lists did complete, and nothing along the way logged a failure.
    EXPECT_GT(s.mDevice.Completions(true, 0), 0u);
    EXPECT_EQ(s.mMachine.TakeLog().find("Failed"), std::string::npos);
}

} // namespace
