// The pairing of the four list completions: the engine runs once per half,
// in whichever completion of the half comes second.
#include "tests/core/support/EngineTestDevice.h"

#include <gtest/gtest.h>

#include <atomic>
#include <barrier>
#include <string>
#include <thread>
#include <vector>

namespace {

using coretest::EngineTestDevice;

// Counts the engine runs instead of running the engine.
class PairingDevice : public EngineTestDevice {
public:
    using EngineTestDevice::EngineTestDevice;

    // One engine run: the half it ran for and the receive and transmit start cycles it was given;
    // compared with == and printed with the operator<< below.
    struct Run {
        uint32_t mHalf, mRxCycle, mTxCycle;
        friend bool operator==(const Run&, const Run&) = default;
    };
    // Stands in for the engine: it records each run unless mRecordRuns is off, and it always
    // counts the run for its half. The counters are atomic because the concurrent tests call this
    // from two threads; the vector is not, which is why those tests turn recording off.
    void ProcessBuffer(uint32_t half, uint32_t rxStartCycle, uint32_t txStartCycle) override
    {
        if (mRecordRuns) {
            mRuns.push_back({half, rxStartCycle, txStartCycle});
        }
        mRunsPerHalf[half].fetch_add(1);
    }

    // Drains up to 4096 bytes of the device log as text; anything beyond that is not returned.
    std::string TakeLog()
    {
        uint8_t bytes[4096];
        const uint32_t n = Log().Read(bytes, sizeof bytes);
        return std::string(reinterpret_cast<char*>(bytes), n);
    }

    // Exposes the lock that guards the pairing step, so that a test can hold it and watch the
    // completions wait.
    core::SpinLock& PairingLock() { return mPairingLock; }

    bool mRecordRuns = true;
    std::vector<Run> mRuns;
    std::atomic<uint32_t> mRunsPerHalf[2] = {};
};

// Lets gtest print a Run when an expected run list does not match.
std::ostream& operator<<(std::ostream& out, const PairingDevice::Run& r)
{
    return out << "{" << r.mHalf << ", " << r.mRxCycle << ", " << r.mTxCycle << "}";
}

enum Event { InA, InB, OutA, OutB };

// Maps each event to the completion callback of its list and half.
void Complete(PairingDevice& device, Event event)
{
    switch (event) {
    case InA: device.HandleInputBufferACallback(); break;
    case InB: device.HandleInputBufferBCallback(); break;
    case OutA: device.HandleOutputBufferACallback(); break;
    case OutB: device.HandleOutputBufferBCallback(); break;
    }
}

TEST(BufferCompletions, PairingSequences)
{
    using Run = PairingDevice::Run;
    // A completion order, the engine runs it must cause and the log it must leave. In the row with
    // three receive A completions, the callback line appears once but the reinitialize line twice:
    // each later fault still signals, and only the first one is described.
    struct Row {
        const char* name;
        std::vector<Event> events;
        std::vector<Run> runs;
        std::string log;
    };
    // Start cycles: receive A 1111, receive B 2222, transmit A 3333, B 4444.
    const Row rows[] = {
        {"receive then transmit", {InA, OutA}, {{0, 1111, 3333}}, ""},
        {"transmit then receive", {OutA, InA}, {{0, 1111, 3333}}, ""},
        {"periods in order, either list first", {InA, OutA, OutB, InB, OutA, InA, InB, OutB},
         {{0, 1111, 3333}, {1, 2222, 4444}, {0, 1111, 3333}, {1, 2222, 4444}}, ""},
        {"receive twice before its transmit", {InA, InA},
         {},
         "TarroHandleInputBufferACallback  0000002  0000000 ( 0000000)\n"
         "TarroSignalForIsocReinitialize needed\n"},
        {"half B before half A", {InB}, {},
         "TarroHandleInputBufferBCallback  0000001  0000000 ( 0000000)\n"
         "TarroSignalForIsocReinitialize needed\n"},
        {"transmit B before transmit A", {InA, OutB}, {},
         "TarroHandleOutputBufferBCallback  0000001  0000000 ( 0000000)\n"
         "TarroSignalForIsocReinitialize needed\n"},
        {"only the first fault is logged", {InA, InA, InA}, {},
         "TarroHandleInputBufferACallback  0000002  0000000 ( 0000000)\n"
         "TarroSignalForIsocReinitialize needed\n"
         "TarroSignalForIsocReinitialize needed\n"},
        {"transmit runs on without input", {InA, OutA, OutB, OutA, OutA}, {{0, 1111, 3333}},
         "Input stream stopped (A)\n"
         "TarroSignalForIsocReinitialize needed\n"},
    };
    // Each row gets a fresh device, so counts and faults do not carry over from the row before.
    for (const Row& row : rows) {
        core::DriverContext driver;
        PairingDevice device(driver);
        // The platform's start-cycle sources: the first receive slots' time
        // stamps and the transmit descriptors' cycle-time fields.
        device.PutRxPacket(0, 0, {0, 2, 1, -1, 1111});
        // Bits above the low 13 are set here, yet the expected receive cycle is still 2222, so
        // only the low 13 bits of the stamp count.
        device.PutRxPacket(1, 0, {0, 2, 1, -1, 2222 | 0xE000});
        device.mRxStampSourceA = device.mRxSlotsA[0];
        device.mRxStampSourceB = device.mRxSlotsB[0];
        // IEEE 1394 cycle-time layout: seconds from bit 25, cycle count in bits 12 to 24, offset
        // in the low 12 bits. Only the cycle count reaches the run (3333 here, 4444 for B); the
        // seconds and offset hold values that would show if they leaked in.
        const uint32_t cycleTimeA = 5u << 25 | 3333u << 12 | 0x123;
        const uint32_t cycleTimeB = 127u << 25 | 4444u << 12 | 0xFFF;
        device.mTxCycleFieldA = &cycleTimeA;
        device.mTxCycleFieldB = &cycleTimeB;
        // Clears the broken flag, so that each row's IsStreamBroken reflects only its own events.
        device.mStreamBroken = 0;

        for (Event event : row.events) {
            Complete(device, event);
        }
        EXPECT_EQ(device.mRuns, row.runs) << row.name;
        EXPECT_EQ(device.TakeLog(), row.log) << row.name;
        // A row that logs a fault must also leave the stream marked broken, and a clean row must
        // do neither.
        EXPECT_EQ(device.IsStreamBroken(), !row.log.empty()) << row.name;
    }
}

TEST(BufferCompletions, AbsentStartCycleSourcesReadAsCycleZero)
{
    core::DriverContext driver;
    PairingDevice device(driver);
    // With no receive stamps and no transmit cycle fields set up, the half still runs and gets
    // cycle 0 in both directions.
    Complete(device, InA);
    Complete(device, OutA);
    ASSERT_EQ(device.mRuns.size(), 1u);
    EXPECT_EQ(device.mRuns[0], (PairingDevice::Run{0, 0, 0}));
}

TEST(BufferCompletions, TheStartOfAudioZeroesTheCounts)
{
    core::DriverContext driver;
    PairingDevice device(driver);
    Complete(device, InA);
    // Without this reset the second receive A completion would be the receive-twice fault; after
    // it the pairing starts over and the half runs cleanly.
    device.InitStreamState();
    Complete(device, InA);
    Complete(device, OutA);
    EXPECT_EQ(device.mRuns.size(), 1u);
    EXPECT_EQ(device.TakeLog(), "");
}

// The two completions of a half arrive on two processors while a pairing
// step is under way (the test holds its lock): each waits for it, so that
// counting and comparing stay one step, and one of them runs the engine.
TEST(BufferCompletions, BothCompletionsOfAHalfWaitForAPairingStepUnderWay)
{
    core::DriverContext driver;
    PairingDevice device(driver);
    std::atomic<uint32_t> finished{0};
    // Taken before the threads start, so both completions reach the lock while it is held.
    device.PairingLock().lock();
    std::thread receive([&] {
        Complete(device, InA);
        ++finished;
    });
    std::thread transmit([&] {
        Complete(device, OutA);
        ++finished;
    });
    // Waits until both threads are blocked on the lock; finished reaching 2 also ends the loop, so
    // it cannot spin forever if a completion never takes the lock.
    while (device.PairingLock().Waiters() != 2 && finished.load() != 2) {
        std::this_thread::yield();
    }
    // While the test holds the lock, neither completion may get past it and no run may happen.
    EXPECT_EQ(finished.load(), 0u) << "a completion counted without the pairing lock";
    EXPECT_EQ(device.mRunsPerHalf[0].load(), 0u);
    device.PairingLock().unlock();
    receive.join();
    transmit.join();
    // After the release, both completions count under the lock in turn, and exactly one of them
    // finds its partner already counted and runs the engine.
    EXPECT_EQ(device.mRunsPerHalf[0].load(), 1u);
    EXPECT_EQ(device.TakeLog(), "");
}

// The two lists of a half complete on two processors at the same moment,
// period after period: exactly one of them runs the engine.
TEST(BufferCompletions, TwoProcessorsRunTheEngineExactlyOncePerHalf)
{
    constexpr uint32_t kPeriods = 3000;
    core::DriverContext driver;
    PairingDevice device(driver);
    // Only the atomic per-half counters are checked here.
    device.mRecordRuns = false;
    std::barrier sync(2);
    auto side = [&](Event a, Event b) {
        for (uint32_t period = 0; period < kPeriods; ++period) {
            // The barrier lines up the two threads before each completion, so the receive and
            // transmit completions of a half race each other, A halves then B halves, 3000 times.
            sync.arrive_and_wait();
            Complete(device, a);
            sync.arrive_and_wait();
            Complete(device, b);
        }
    };
    std::thread receive(side, InA, InB);
    std::thread transmit(side, OutA, OutB);
    receive.join();
    transmit.join();
    // Each half ran exactly once per period and no pairing fault was logged, so the race neither
    // doubled nor lost a run.
    EXPECT_EQ(device.mRunsPerHalf[0].load(), kPeriods);
    EXPECT_EQ(device.mRunsPerHalf[1].load(), kPeriods);
    EXPECT_EQ(device.TakeLog(), "");
}

} // namespace
