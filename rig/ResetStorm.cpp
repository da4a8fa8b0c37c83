// Bus resets, one after another, while an ASIO host process streams on the
// main unit: after each the stream must lock again, and once the storm is
// over the samples must travel both ways unbroken.
#include "rig/ResetStorm.h"

#include "rig/PrintfNumbers.h"
#include "rig/RigMachine.h"
#include "rig/SignalCheck.h"
#include "rig/VerifierTally.h"
#include "rig/host/AsioHostSession.h"

#include "platform/win32/DevicePath.h"
#include "platform/win32/UserProcess.h"

#include <algorithm>
#include <map>

namespace rig {

namespace {

constexpr uint32_t kInSync = 2;
// A reset that has not broken the stream within this left it in sync.
constexpr sim::Cycles kBreakGrace = sim::CyclesFromMilliseconds(200);
constexpr sim::Cycles kLockLimit = 8 * sim::kCyclesPerSecond;
// Streaming before the storm and after it, to judge the samples.
constexpr sim::Cycles kSteady = sim::kCyclesPerSecond;
// The host's signal carries its channel with this mark.
constexpr uint32_t kHostSignal = 0x80;

// The host's side: one period at a time, its input checked and its output
// written as the pattern.
class StormHost {
public:
    StormHost(asiohost::AsioHostSession& session, const asiohost::HostPlan& plan) : mSession(session), mPlan(plan) {}

    // One wait for a period (the wait drives the clock); false when none came.
    bool Period()
    {
        const std::optional<uint32_t> half = mSession.WaitForPeriod();
        if (!half) {
            return false;
        }
        const uint32_t frames = mSession.BufferFrames();
        for (size_t i = 0; i < mPlan.mInputs.size(); ++i) {
            mInput[mPlan.mInputs[i]].Take(mPlan.mInputs[i], mSession.Input(i, *half), frames);
        }
        for (size_t i = 0; i < mPlan.mOutputs.size(); ++i) {
            uint32_t* samples = mSession.Output(i, *half);
            for (uint32_t f = 0; f < frames; ++f) {
                samples[f] = sim::PatternSample(kHostSignal | mPlan.mOutputs[i], mSent + f);
            }
        }
        mSent += frames;
        mSession.OutputReady();
        return true;
    }
    void ForgetInput() { mInput.clear(); }
    const std::map<uint32_t, SignalCheck>& Input() const { return mInput; }

private:
    asiohost::AsioHostSession& mSession;
    const asiohost::HostPlan& mPlan;
    std::map<uint32_t, SignalCheck> mInput;
    uint64_t mSent = 0;
};

struct RelockTimes {
    uint32_t mResets = 0;
    uint32_t mStayedInSync = 0;
    uint32_t mNeverLocked = 0;
    sim::Cycles mTotal = 0;
    sim::Cycles mSlowest = 0;
    uint32_t mSlowestRound = 0;
    sim::Cycles mFastest = ~sim::Cycles(0);
};

bool InSync(const windows::VexaDevice* device)
{
    return device != nullptr && device->SyncState() == kInSync && !device->IsStreamBroken();
}

// Streams until `done` holds or `limit` passes; false on the limit.
template <typename Done>
bool StreamUntil(sim::VirtualClock& clock, StormHost& host, sim::Cycles limit, Done done)
{
    const sim::Cycles start = clock.Now();
    while (!done()) {
        if (clock.Now() - start >= limit) {
            return false;
        }
        host.Period();
    }
    return true;
}

// One reset and what the stream did after it.
void ResetAndRelock(RigMachine& rig, StormHost& host, uint32_t round, RelockTimes& times)
{
    sim::VirtualClock& clock = rig.Clock();
    const windows::VexaDevice* device = rig.Device(rig.mMainUnit);
    const sim::Cycles resetAt = clock.Now();
    rig.Machine().BusReset();
    ++times.mResets;
    const bool lost = StreamUntil(clock, host, kBreakGrace, [&] { return !InSync(device); });
    if (!lost) {
        ++times.mStayedInSync;
        return;
    }
    if (!StreamUntil(clock, host, kLockLimit, [&] { return InSync(device); })) {
        ++times.mNeverLocked;
        return;
    }
    const sim::Cycles took = clock.Now() - resetAt;
    times.mTotal += took;
    times.mFastest = std::min(times.mFastest, took);
    if (took > times.mSlowest) {
        times.mSlowest = took;
        times.mSlowestRound = round;
    }
}

} // namespace

int ResetStorm(std::FILE* out, const Options& options)
{
    VerifierTally verifier(out);
    RigMachine rig(out, options);
    int failed = rig.LoadDriverAndPlugUnits();
    failed |= rig.OpenUnits();
    const std::u16string path = win32::Widen(rig.MainPath());
    if (failed != 0 || path.empty()) {
        std::fprintf(out, "resets: the machine did not come up\n");
        rig.Finish();
        return 1;
    }

    const asiohost::HostPlan plan{{0, 1, 2, 3}, {0, 1, 2, 3, 16, 17}, 100};
    sim::VirtualClock& clock = rig.Clock();
    RelockTimes times;
    bool intact = false;
    std::map<uint32_t, SignalCheck> input;
    std::map<uint32_t, SignalCheck> output;
    win32::UserProcess process(rig.Machine().Kernel());
    const bool streamed = process.Run([&] {
        asiohost::AsioHostSession session(path);
        if (!session.IsOpen() || !session.Begin(plan)) {
            std::fprintf(out, "resets: the ASIO host's session did not begin\n");
            return false;
        }
        std::fprintf(out, "\nASIO host: %zu outputs and %zu inputs mapped, %u frames a period; %u bus resets follow\n",
                     plan.mOutputs.size(), plan.mInputs.size(), session.BufferFrames(), options.mCount);
        StormHost host(session, plan);
        const windows::VexaDevice* device = rig.Device(rig.mMainUnit);
        if (!StreamUntil(clock, host, kLockLimit, [&] { return InSync(device); })) {
            std::fprintf(out, "resets: the stream did not lock before the storm\n");
            return false;
        }
        for (uint32_t round = 0; round < options.mCount; ++round) {
            ResetAndRelock(rig, host, round, times);
            // A few periods between resets, a different number each time, so
            // that resets meet the stream in every phase.
            for (uint32_t p = 0; p < round % 5; ++p) {
                host.Period();
            }
        }
        // The storm is over: the samples must run unbroken both ways.
        StreamUntil(clock, host, kLockLimit, [&] { return InSync(device); });
        host.ForgetInput();
        rig.mMainUnit.TakePlaybackSamples();
        const sim::Cycles tailStart = clock.Now();
        StreamUntil(clock, host, kSteady, [&] { return clock.Now() - tailStart >= kSteady; });
        const auto played = rig.mMainUnit.TakePlaybackSamples();
        input = host.Input();
        intact = !input.empty();
        for (const auto& [channel, check] : input) {
            intact = intact && check.Intact();
        }
        for (uint32_t channel : plan.mOutputs) {
            output[channel].Take(kHostSignal | channel, played[channel].data(), played[channel].size());
            intact = intact && output[channel].Intact();
        }
        std::fprintf(out, "ASIO host: %llu wake-ups; %llu waits of 100 ms ended without a period (the stream was "
                          "relocking: expected during a storm)\n",
                     U(session.WakeUps()), U(session.TimeOuts()));
        return session.End();
    });
    process.Exit();

    const uint32_t relocked = times.mResets - times.mStayedInSync - times.mNeverLocked;
    std::fprintf(out, "bus resets: %u; the stream relocked after %u, stayed \"In Sync\" through %u, did NOT lock again after %u\n",
                 times.mResets, relocked, times.mStayedInSync, times.mNeverLocked);
    if (relocked != 0) {
        std::fprintf(out, "  relock time: fastest %.3f s, mean %.3f s, slowest %.3f s (reset %u)\n", Seconds(times.mFastest),
                     Seconds(times.mTotal / relocked), Seconds(times.mSlowest), times.mSlowestRound + 1);
    }
    std::fprintf(out, "after the storm, %.1f s of streaming:\n", Seconds(kSteady));
    for (const auto& [channel, check] : input) {
        std::fprintf(out, "  input %2u: %llu samples, %llu breaks\n", channel, U(check.mSamples), U(check.mBreaks));
    }
    for (const auto& [channel, check] : output) {
        std::fprintf(out, "  output %u: %llu samples reached the unit, %llu breaks\n", channel, U(check.mSamples),
                     U(check.mBreaks));
    }
    std::fprintf(out, "ASIO host: samples %s both ways after the storm\n", intact ? "intact" : "NOT intact");
    failed |= rig.Finish();
    std::fprintf(out, "driver verifier: %llu failures\n", U(verifier.Count()));
    return failed | (streamed && intact && times.mNeverLocked == 0 && verifier.Count() == 0 ? 0 : 1);
}

} // namespace rig
