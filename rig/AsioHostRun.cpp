/*
 * Drives an ASIO host session inside a user-mode process and checks the samples both ways. The
 * loop waits for periods until the first one arrives or a deadline passes, then runs for `seconds`
 * of virtual time from that first period. Each period feeds the inputs to one SignalCheck per
 * channel and fills the outputs with a channel-marked pattern counted by `sent`. After the process
 * exits, the unit's played samples are checked against that same pattern.
 */
#include "rig/AsioHostRun.h"
#include "rig/PeriodWaits.h"
#include "rig/PrintfNumbers.h"
#include "rig/SignalCheck.h"

#include "rig/host/AsioHostSession.h"

#include "platform/win32/UserProcess.h"
#include "protocol/RateClock.h"
#include "protocol/UnitRegisters.h"
#include "sim/StreamPacketFormat.h"

#include <map>
#include <vector>

namespace rig {

namespace {

// Periods in a row without a wake-up before the host gives up.
constexpr uint32_t kMissedPeriodsAllowed = 50;
} // namespace

int RunAsioHost(std::FILE* out, kernel::Kernel& kernel, sim::VirtualClock& clock, sim::Unit& unit,
                const std::u16string& path, uint32_t seconds, const AsioHostChannels& channels)
{
    // The plan's 100 is the wait for each period in milliseconds, printed in the report as
    // mWaitMilliseconds.
    const asiohost::HostPlan plan{channels.mOutputs, channels.mInputs, 100};
    // A std::map keeps the inputs reported in channel order; each entry is made on its first use.
    std::map<uint32_t, SignalCheck> input;
    uint64_t periods = 0;
    uint64_t sent = 0;
    uint32_t frames = 0;
    win32::UserProcess host(kernel);
    // Run's result is the lambda's: false when the session never began, or ended badly, or missed
    // too many periods in a row.
    const bool streamed = host.Run([&] {
        asiohost::AsioHostSession session(path);
        if (!session.IsOpen() || !session.Begin(plan)) {
            std::fprintf(out, "ASIO host: the session did not begin\n");
            return false;
        }
        frames = session.BufferFrames();
        std::fprintf(out, "ASIO host: %zu outputs and %zu inputs mapped, %u frames a period\n", plan.mOutputs.size(),
                     plan.mInputs.size(), frames);
        // Samples the unit played before the session are taken away, so the check after the run
        // sees only this run's.
        unit.TakePlaybackSamples();
        // The run is timed from the first period: the stream resynchronises
        // for the channels just claimed first, and that takes periods.
        const uint32_t hz = protocol::HzForRateCode(unit.Register(protocol::kRegRateClock) & protocol::kRateCodeMask)
                                .value_or(kLowestRateHz);
        const sim::Cycles firstBy = clock.Now() + FirstPeriodWait(frames, hz);
        std::optional<sim::Cycles> end;
        uint32_t missed = 0;
        // Before the first period, the loop is bounded by firstBy and timeouts are not counted.
        // After it, the end deadline applies and 50 timeouts in a row end the run.
        while (clock.Now() < end.value_or(firstBy) && missed < kMissedPeriodsAllowed) {
            const std::optional<uint32_t> half = session.WaitForPeriod();
            if (!half) {
                missed += end ? 1 : 0;
                continue;
            }
            missed = 0;
            if (!end) {
                // The deadline is set only once, from the moment the first period arrives.
                end = clock.Now() + seconds * sim::kCyclesPerSecond;
            }
            ++periods;
            for (size_t i = 0; i < plan.mInputs.size(); ++i) {
                input[plan.mInputs[i]].Take(plan.mInputs[i], session.Input(i, *half), frames);
            }
            for (size_t i = 0; i < plan.mOutputs.size(); ++i) {
                uint32_t* samples = session.Output(i, *half);
                for (uint32_t f = 0; f < frames; ++f) {
                    // Sample index sent + f carries the pattern on across periods, so the
                    // unit-side check sees one unbroken sequence on each channel.
                    samples[f] = sim::PatternSample(kHostSignal | plan.mOutputs[i], sent + f);
                }
            }
            sent += frames;
            session.OutputReady();
        }
        std::fprintf(out,
                     "ASIO host: %llu periods, %llu wake-ups; %llu of its %u ms waits for a period ended without one "
                     "(expected at its start, while the stream resynchronises for the channels it claimed; later "
                     "ones would be lost periods)\n",
                     U(periods), U(session.WakeUps()), U(session.TimeOuts()), unsigned(plan.mWaitMilliseconds));
        return session.End() && missed < kMissedPeriodsAllowed;
    });
    host.Exit();

    // With no period at all the run is not intact, whatever the channel checks show.
    bool intact = streamed && periods != 0;
    for (const auto& [channel, check] : input) {
        std::fprintf(out, "  input %2u: %llu samples, %llu breaks\n", channel, U(check.mSamples), U(check.mBreaks));
        intact = intact && check.mBreaks == 0 && check.mSamples != 0;
    }
    const auto played = unit.TakePlaybackSamples();
    if (channels.mPlayed != nullptr) {
        *channels.mPlayed = played;
    }
    // Outputs shared with another client give an empty list here, so none of them is checked for
    // the host's signal.
    for (uint32_t channel : channels.mOutputsShared ? std::vector<uint32_t>{} : plan.mOutputs) {
        SignalCheck check;
        check.Take(kHostSignal | channel, played[channel].data(), played[channel].size());
        // The last periods written are still queued in the packets when the
        // host stops: they never reach the unit, and that is no loss.
        const uint64_t inFlight = sent > check.mSamples ? sent - check.mSamples : 0;
        std::fprintf(out, "  output %u: %llu of %llu samples sent reached the unit, %llu breaks; %llu (%.1f periods) still in flight at the stop\n",
                     channel, U(check.mSamples), U(sent), U(check.mBreaks), U(inFlight),
                     frames != 0 ? double(inFlight) / frames : 0.0);
        intact = intact && check.mBreaks == 0 && check.mSamples != 0;
    }
    std::fprintf(out, "ASIO host: samples %s both ways\n", intact ? "intact" : "NOT intact");
    return intact ? 0 : 1;
}

} // namespace rig
