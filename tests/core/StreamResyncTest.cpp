// End to end on the simulated unit: what breaks a running stream, and how it
// comes back: a rate or clock change with its register rewrite, the unit's
// misbehaviour, the tenth counter error, a late start, a clock step.
#include "tests/core/support/CoreTestText.h"
#include "tests/core/support/StreamingMain.h"

#include "protocol/ControlWord.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

using namespace coretest;
using namespace protocol;

namespace {

using Writes = std::vector<std::pair<uint32_t, uint32_t>>;

// Only writes to the six stream-setup registers count. Reads and other registers are ignored.
bool IsStreamRegisterWrite(const sim::UnitAccess& access)
{
    const uint32_t offset = access.mOffset;
    return access.mKind == sim::UnitAccess::Kind::Write &&
           (offset == kRegControl || offset == kRegInputMask || offset == kRegOutputMask || offset == kRegRateClass ||
            offset == kRegRateClock || offset == kRegArm);
}

// The host's writes to the stream registers since the unit's log was cleared.
Writes StreamRegisterWrites(sim::Unit& unit)
{
    Writes writes;
    for (const sim::UnitAccess& access : unit.Accesses()) {
        if (IsStreamRegisterWrite(access)) {
            writes.push_back({access.mOffset, access.mValue});
        }
    }
    return writes;
}

// Counts occurrences by resuming the search one character past each match.
size_t Count(const std::string& text, const std::string& line)
{
    size_t count = 0;
    for (size_t at = text.find(line); at != std::string::npos; at = text.find(line, at + 1)) {
        ++count;
    }
    return count;
}

constexpr char kReinitialise[] = "TarroSignalForIsocReinitialize needed\n";

void ExpectLocked(StreamingMain& m)
{
    ASSERT_TRUE(m.harness.RunUntilLocked(LockBound(m.mSetup.mRate, m.mSetup.mFrames)))
        << "sync state " << m.device.SyncState() << ", broken " << m.device.IsStreamBroken();
}

// Waits at most eight buffers of the current rate for the engine to report a broken stream, and
// returns whether it did.
bool RunUntilBroken(StreamingMain& m)
{
    return m.clock().RunUntil([&] { return m.device.IsStreamBroken(); }, BufferCycles(m.mSetup.mRate, m.mSetup.mFrames, 8));
}

struct ChangeCase {
    const char* name;
    uint32_t rate, frames;
    uint32_t newRate, newClock;
    uint32_t framesInUseAfter;
    Writes writes;
};

class ChangeWhileStreaming : public ::testing::TestWithParam<ChangeCase> {};

} // namespace

// The clock is set before the rate. mSetup.mRate is then updated so that the lock bound and the
// clean-streaming check use the new rate. Lock must first drop within four buffers of the old
// rate, then return, leaving exactly the expected register writes.
TEST_P(ChangeWhileStreaming, RunsTheWholeResynchronisationAndLocksAgain)
{
    const ChangeCase& c = GetParam();
    StreamingMain m({c.rate, c.frames, 0x3FF, 0xF, 0});
    ExpectLocked(m);
    m.unit().ClearAccesses();

    m.device.SetStreamClock(c.newClock);
    m.device.SetStreamRate(c.newRate);
    m.mSetup.mRate = c.newRate;
    ASSERT_TRUE(m.clock().RunUntil([&] { return !m.Locked(); }, BufferCycles(c.rate, c.frames, 4)));
    ExpectLocked(m);

    EXPECT_EQ(StreamRegisterWrites(m.unit()), c.writes);
    EXPECT_EQ(m.unit().Register(kRegRateClock), RateClockValue(c.newClock, c.newRate));
    EXPECT_EQ(m.device.BufferFramesInUse(), c.framesInUseAfter);
    m.ExpectCleanStreaming(8);
}

INSTANTIATE_TEST_SUITE_P(
    Streams, ChangeWhileStreaming,
    ::testing::Values(
        ChangeCase{.name = "Rate", .rate = 44100, .frames = 256, .newRate = 48000, .newClock = kClockInternal,
                   .framesInUseAfter = 256,
                   .writes = {{kRegControl, kControlStopStreaming}, {kRegRateClock, 0x201},
                              {kRegControl, kControlStartStreaming}, {kRegArm, 1}}},
        ChangeCase{.name = "RateClass", .rate = 48000, .frames = 128, .newRate = 96000, .newClock = kClockInternal,
                   .framesInUseAfter = 128,
                   .writes = {{kRegControl, kControlStopStreaming}, {kRegRateClock, 0x8201}, {kRegRateClass, 26},
                              {kRegControl, kControlStartStreaming}, {kRegArm, 1}}},
        ChangeCase{.name = "RateClassWithTheFloor", .rate = 88200, .frames = 32, .newRate = 44100, .newClock = kClockInternal,
                   .framesInUseAfter = 32,
                   .writes = {{kRegControl, kControlStopStreaming}, {kRegRateClock, 0x101}, {kRegRateClass, 13},
                              {kRegControl, kControlStartStreaming}, {kRegArm, 1}}},
        ChangeCase{.name = "Clock", .rate = 48000, .frames = 64, .newRate = 48000, .newClock = 2,
                   .framesInUseAfter = 64,
                   .writes = {{kRegControl, kControlStopStreaming}, {kRegRateClock, 0x202},
                              {kRegControl, kControlStartStreaming}, {kRegArm, 1}}}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

// One register action per half-A completion, however the writes complete:
// a write answered inside its call must not let the next step (the arm after
// the start, say) run in the same completion.
TEST(StreamResync, EachStepTakesAHalfACompletionOfItsOwnWhenWritesCompleteInlineOrLater)
{
    struct Timed {
        Writes writes;
        std::vector<sim::Cycles> cycles;
    };
    // Runs the same rate change once with completions delivered inline and once scheduled, both
    // with a latency of 1. It returns the stream writes and the cycle at which each happened.
    auto resynchronise = [](sim::DeliveryMode mode) {
        StreamingMain m({44100, 256, 0x3FF, 0xF, 0});
        m.device.Completions().SetMode(mode);
        m.device.Completions().SetLatency(1);
        EXPECT_TRUE(m.harness.RunUntilLocked(LockBound(44100, 256)));
        m.unit().ClearAccesses();
        m.device.SetStreamRate(48000);
        m.mSetup.mRate = 48000;
        EXPECT_TRUE(m.clock().RunUntil([&] { return !m.Locked(); }, BufferCycles(44100, 256, 4)));
        EXPECT_TRUE(m.harness.RunUntilLocked(LockBound(48000, 256)));
        Timed timed{StreamRegisterWrites(m.unit()), {}};
        for (const sim::UnitAccess& access : m.unit().Accesses()) {
            if (IsStreamRegisterWrite(access)) {
                timed.cycles.push_back(access.mCycle);
            }
        }
        return timed;
    };
    const Timed inlined = resynchronise(sim::DeliveryMode::Inline);
    const Timed later = resynchronise(sim::DeliveryMode::Scheduled);
    const Writes expected = {{kRegControl, kControlStopStreaming}, {kRegRateClock, 0x201},
                             {kRegControl, kControlStartStreaming}, {kRegArm, 1}};
    EXPECT_EQ(inlined.writes, expected);
    EXPECT_EQ(later.writes, expected);
    // Strictly rising cycles mean no two register steps shared a completion.
    for (const Timed* timed : {&inlined, &later}) {
        for (size_t i = 1; i < timed->cycles.size(); ++i) {
            EXPECT_LT(timed->cycles[i - 1], timed->cycles[i]) << "two steps in one completion, write " << i;
        }
    }
}

namespace {

// Expected counters per fault: a skipped cycle or a DBC jump adds one DBC error, a wrong DBS adds
// one DBS error, and a ragged or oversize length breaks the stream without counting either.
struct FaultCase {
    const char* name;
    sim::RecordFault fault;
    uint32_t dbcErrors, dbsErrors;
};

class UnitMisbehaves : public ::testing::TestWithParam<FaultCase> {};

} // namespace

TEST_P(UnitMisbehaves, BreaksTheStreamWhichResynchronisesWithoutTheHostMisbehaving)
{
    const FaultCase& c = GetParam();
    StreamingMain m({48000, 64, 0x3FF, 0xF, 0});
    ExpectLocked(m);
    m.unit().ClearAccesses();

    m.unit().InjectRecordFault(c.fault);
    ASSERT_TRUE(RunUntilBroken(m));
    EXPECT_EQ(m.device.DbcErrors(), c.dbcErrors);
    EXPECT_EQ(m.device.DbsErrors(), c.dbsErrors);
    ExpectLocked(m);
    // Nothing changed and the unit still streams armed: the engine only
    // settles again.
    EXPECT_TRUE(StreamRegisterWrites(m.unit()).empty());
    m.ExpectCleanStreaming(16);
}

INSTANTIATE_TEST_SUITE_P(Streams, UnitMisbehaves,
                         ::testing::Values(FaultCase{"SkippedCycle", sim::RecordFault::SkipCycle, 1, 0},
                                           FaultCase{"DbcJump", sim::RecordFault::JumpDbc, 1, 0},
                                           FaultCase{"WrongDbs", sim::RecordFault::WrongDbs, 0, 1},
                                           FaultCase{"RaggedLength", sim::RecordFault::RaggedLength, 0, 0},
                                           FaultCase{"Oversize", sim::RecordFault::Oversize, 0, 0}),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(StreamRecovery, TheTenthDbcErrorSignalsAReinitialisationAndRestartsTheCount)
{
    StreamingMain m({48000, 64, 0x3, 0x3, 0});
    ExpectLocked(m);
    DrainLog(m.device);
    std::string log;
    // Each round injects a DBC jump, waits for the break and checks that the stream relocks. The
    // count wraps to 0 on the tenth round, and the accumulated log must hold exactly one
    // reinitialise line, at that round.
    for (uint32_t error = 1; error <= 10; ++error) {
        SCOPED_TRACE(error);
        m.unit().InjectRecordFault(sim::RecordFault::JumpDbc);
        ASSERT_TRUE(RunUntilBroken(m));
        log += DrainLog(m.device);
        EXPECT_EQ(m.device.DbcErrors(), error % 10);
        EXPECT_EQ(Count(log, kReinitialise), error == 10 ? 1u : 0u);
        ExpectLocked(m);
    }
    m.ExpectCleanStreaming(16);
}

TEST(StreamRecovery, AUnitThatStartsStreamingLateIsWaitedFor)
{
    CoreMachine machine;
    TestPlatformDevice& device = machine.AddMainUnit();
    StreamHarness harness(machine.mClock, device);
    // The rate register is preset to internal clock at 48 kHz. The unit then sends 4000 cycles of
    // header-only packets before any frames.
    device.SimUnit().SetRegister(kRegRateClock, RateClockValue(kClockInternal, 48000));
    device.SimUnit().SetStreamStartDelay(4000); // half a second of header-only packets
    ASSERT_EQ(device.HandlePlugIn(), 0u);
    device.SetBufferFrames(128);
    harness.UseChannels(0x3FF, 0xF);
    ASSERT_EQ(device.StartAudio(), 0u);
    const std::optional<sim::Cycles> lock =
        harness.RunUntilLocked(LockBound(48000, 128) + 4000 + BufferCycles(48000, 128, 64));
    ASSERT_TRUE(lock);
    // The lock must come after both the host's start delay and the unit's delay, and the unit must
    // record no stream faults.
    EXPECT_GT(*lock, HostIsochStreams::kStartDelay + 4000) << "locked only once the frames came";
    EXPECT_EQ(device.SimUnit().StreamFaults().Total(), 0u);
}

TEST(StreamRecovery, AClockStepWhileLockedKeepsTheLockAcrossTheRateWindow)
{
    StreamingMain m({44100, 256, 0x3FF, 0xF, 0});
    ExpectLocked(m);
    m.unit().ClearAccesses();
    // A 300 ppm step on a locked stream must not unlock it within 11 seconds, which covers a whole
    // rate window. The remeasured rate must land within 1 Hz of 44113.23.
    m.unit().SetStreamPpm(300);
    // Past the ten-second window that measures the rate anew.
    EXPECT_FALSE(m.clock().RunUntil([&] { return !m.Locked(); }, 11 * sim::kCyclesPerSecond));
    EXPECT_TRUE(StreamRegisterWrites(m.unit()).empty()) << "no resynchronisation";
    EXPECT_NEAR(double(m.device.MeasuredRate()), 44100 * 1.0003, 1.0);
    m.ExpectCleanStreaming(16);
}

TEST(StreamRecovery, AStoppedStreamIsNotInSyncUntilTheNextStartLocksAgain)
{
    StreamingMain m({48000, 256, 0x3FF, 0xF, 0});
    ExpectLocked(m);
    ASSERT_EQ(m.device.StopAudio(), 0u);
    // StopAudio drops the lock flag at once.
    EXPECT_EQ(m.device.Status().mSyncLock, 0);
    ASSERT_EQ(m.device.StartAudio(), 0u);
    // Until the first completion the restarted stream has not been checked.
    EXPECT_EQ(m.device.Status().mSyncLock, 0);
    ExpectLocked(m);
}
