// How a packet list's end reaches the engine: a completed list clears its
// flag, reaches the pairing and releases its request only afterwards; a list
// that failed or was cancelled is released once, never parsed, and asks for
// a restart only while the streams are meant to run. And the bounded wait
// for the lists still with the bus.
#include "busdriver/windows/IsochStreamResource.h"
#include "tests/windows/support/IsochSetup.h"

#include "platform/ieee1394/UnitDevice.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using ieee1394::IrbFunction;
using windows::TarroWinDevice;
using wintest::IsochSetup;
using wintest::TestVexaDevice;

constexpr char kReinitialise[] = "TarroSignalForIsocReinitialize needed\n";
constexpr sim::Cycles kStartLead = 4096;
constexpr sim::Cycles kWaitCycles = 50 * 40; // 50 waits of 5 ms

uint32_t PendingLists(const TestVexaDevice& d)
{
    uint32_t pending = 0;
    for (uint32_t list = 0; list < 4; ++list) {
        pending += d.ListPending(list) ? 1 : 0;
    }
    return pending;
}

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

void CancelLostRequests(IsochSetup& s) { s.mMachine.mBusDriver.UnitDeviceOf(s.mMachine.mUnitDevice)->CancelAll(); }

TEST(ListCompletion, ReachesThePairingWithItsFlagClearAndItsRequestStillHeld)
{
    IsochSetup s;
    ASSERT_EQ(s.AllocateBoth(), 0u);
    uint32_t calls = 0;
    s.mDevice.mOnPairing = [&](uint32_t list) {
        ++calls;
        EXPECT_FALSE(s.mDevice.ListPending(list)) << list;
        // Every list with the bus holds one request, and so does this one.
        EXPECT_EQ(s.mDevice.Outstanding(), int32_t(PendingLists(s.mDevice) + 1)) << list;
    };
    ASSERT_EQ(s.mDevice.StartIsochStreams(), 0u);
    s.mMachine.mClock.RunFor(kStartLead + 6 * 400);
    s.mDevice.mOnPairing = {};

    EXPECT_GE(calls, 8u);
    EXPECT_EQ(s.mDevice.Outstanding(), int32_t(PendingLists(s.mDevice)));
    EXPECT_EQ(s.mDevice.Completions(true, 0) + s.mDevice.Completions(false, 0) + s.mDevice.Completions(true, 1) +
                  s.mDevice.Completions(false, 1),
              calls);
}

TEST(ListCompletion, AListThatDoesNotCompleteIsReleasedOnceAndNotParsed)
{
    struct Case {
        const char* name;
        std::function<void(IsochSetup&)> before; // before the start
        std::function<void(IsochSetup&)> after;  // after it
        uint32_t endedLists;                     // the input lists that ended so
        bool restart;
        bool sendLogged;
    };
    const Case cases[] = {
        {"attach refused as it is sent",
         [](IsochSetup& s) { s.mMachine.mBusDriver.Faults().Arm(IrbFunction::IsochAttachBuffers); }, {}, 1, true, true},
        {"attach failing later", [](IsochSetup& s) { s.mMachine.mBusDriver.Faults().Arm(IrbFunction::IsochAttachBuffers,
                                                                                         sim::FaultMode::Lose); },
         CancelLostRequests, 1, true, false},
        {"attach failing after the stop",
         [](IsochSetup& s) { s.mMachine.mBusDriver.Faults().Arm(IrbFunction::IsochAttachBuffers, sim::FaultMode::Lose); },
         [](IsochSetup& s) {
             s.mDevice.StopIsochStreams();
             CancelLostRequests(s);
         },
         1, false, false},
        {"listen refused", [](IsochSetup& s) { s.mMachine.mBusDriver.Faults().Arm(IrbFunction::IsochListen); }, {}, 2,
         true, false},
    };
    for (const Case& c : cases) {
        IsochSetup s;
        ASSERT_EQ(s.AllocateBoth(), 0u);
        s.mMachine.TakeLog();
        c.before(s);
        ASSERT_EQ(s.mDevice.StartIsochStreams(), 0u) << c.name;
        if (c.after) {
            c.after(s);
        }
        const std::string log = s.mMachine.TakeLog();

        EXPECT_FALSE(s.mDevice.ListPending(TarroWinDevice::kReceiveA)) << c.name;
        EXPECT_EQ(s.mDevice.ListPending(TarroWinDevice::kReceiveB), c.endedLists < 2 && s.mDevice.StreamsRunning())
            << c.name;
        EXPECT_EQ(s.mDevice.Outstanding(), int32_t(PendingLists(s.mDevice))) << c.name;
        EXPECT_EQ(s.mDevice.Completions(true, 0), 0u) << c.name;
        EXPECT_EQ(Occurrences(log, kReinitialise), c.restart ? c.endedLists : 0u) << c.name;
        EXPECT_EQ(Occurrences(log, "   *** Failed isoch add buffer list 0xC0000001\n"), c.sendLogged ? 1u : 0u)
            << c.name;
        // Nothing is released twice, however the rest of the streams end.
        s.mDevice.StopIsochStreams();
        CancelLostRequests(s);
        EXPECT_EQ(s.mDevice.Outstanding(), 0) << c.name;
        EXPECT_EQ(PendingLists(s.mDevice), 0u) << c.name;
    }
}

TEST(ListCompletion, AHalfHandedBackWhileItsListsAreWithTheBusIsLeftAlone)
{
    IsochSetup s;
    ASSERT_EQ(s.AllocateBoth(), 0u);
    ASSERT_EQ(s.mDevice.StartIsochStreams(), 0u);
    s.mMachine.TakeLog();
    s.mFilter.ClearRequests();
    const uint32_t packets = s.mDevice.TransmitPackets(0);
    s.mDevice.SubmitBuffers(0, packets - 1, packets - 1, s.mDevice.TransmitLengths(0));

    EXPECT_TRUE(s.mFilter.Requests().empty());
    EXPECT_EQ(s.mMachine.TakeLog(), "   *** Failed isoch add buffer list 0xC000000D\n"
                                    "   *** Failed isoch add buffer list 0xC000000D\n");
    EXPECT_EQ(s.mDevice.Outstanding(), 4);
    EXPECT_EQ(PendingLists(s.mDevice), 4u);
    EXPECT_EQ(s.mDevice.InputResource()->mListA.mDescriptorCount, s.mDevice.ReceivePackets(0));
    // The lists still end, and are released, once each.
    s.mMachine.mClock.RunFor(kStartLead + 2 * packets);
    s.mDevice.StopIsochStreams();
    EXPECT_EQ(s.mDevice.Outstanding(), 0);
}

TEST(WaitForBufferCompletions, WaitsAtMost250Milliseconds)
{
    struct Case {
        const char* name;
        std::function<void(IsochSetup&)> setUp;
        bool full; // all 50 waits
    };
    const Case cases[] = {
        {"nothing with the bus", [](IsochSetup&) {}, false},
        // Four lists scheduled half a second ahead do not end in the wait.
        {"four lists pending", [](IsochSetup& s) { s.mDevice.StartIsochStreams(); }, true},
        {"a completion still running", [](IsochSetup& s) { s.mDevice.SetCompletionsInProgress(1); }, true},
    };
    for (const Case& c : cases) {
        IsochSetup s;
        ASSERT_EQ(s.AllocateBoth(), 0u);
        c.setUp(s);
        const sim::Cycles before = s.mMachine.mClock.Now();
        EXPECT_EQ(s.mDevice.WaitForBufferCompletions(), 0u);
        EXPECT_EQ(s.mMachine.mClock.Now() - before, c.full ? kWaitCycles : 0u) << c.name;
        s.mDevice.SetCompletionsInProgress(0);
    }
}

TEST(WaitForBufferCompletions, EndsOnceTheListsHaveRunDry)
{
    IsochSetup s;
    ASSERT_EQ(s.AllocateBoth(), 0u);
    ASSERT_EQ(s.mDevice.StartIsochStreams(), 0u);
    s.mMachine.mClock.RunFor(kStartLead + 100);
    s.mDevice.LetStreamsRunDry();
    const sim::Cycles before = s.mMachine.mClock.Now();
    // The B lists end last, their packets after those of A.
    const sim::Cycles last = kStartLead + s.mDevice.ReceivePackets(0) + s.mDevice.ReceivePackets(1);
    s.mDevice.WaitForBufferCompletions();
    EXPECT_EQ(PendingLists(s.mDevice), 0u);
    EXPECT_GE(s.mMachine.mClock.Now(), last);
    EXPECT_LT(s.mMachine.mClock.Now() - before, kWaitCycles);
    EXPECT_EQ(s.mDevice.Outstanding(), 0);
}

} // namespace
