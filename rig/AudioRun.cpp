/*
 * Runs the main unit's stream through a harness. It waits up to 8 virtual seconds for lock,
 * rebases, runs for `seconds`, and then gathers the harness's input and output checks and both
 * ends' fault counters into one report and one clean verdict.
 */
#include "rig/AudioRun.h"

#include "rig/PrintfNumbers.h"
#include "rig/VirtualSeconds.h"

#include <bit>

namespace rig {

int RunAudio(std::FILE* out, coretest::CoreMachine& machine, coretest::TestPlatformDevice& main,
             coretest::StreamHarness& harness, sim::Cycles started, uint32_t seconds)
{
    sim::Unit& unit = main.SimUnit();
    std::fprintf(out, "\naudio on the main unit: %u Hz, %u-frame buffers, %u inputs, %u outputs, unit clock %+d ppm\n",
                 main.StreamRate(), main.BufferFramesInUse(), unsigned(std::popcount(main.InputMask())),
                 unsigned(std::popcount(main.OutputMask())), unit.StreamPpm());
    const sim::Cycles limit = 8 * sim::kCyclesPerSecond;
    // Without lock in time, only the sync state is reported and the other checks are skipped.
    if (!harness.RunUntilLocked(limit)) {
        std::fprintf(out, "  never \"In Sync\" within %.1f s (sync state %u)\n", Seconds(limit), main.SyncState());
        return 1;
    }
    std::fprintf(out, "  \"In Sync\" %.3f s after the start of audio\n", Seconds(machine.mClock.Now() - started));

    // The rebase comes after lock and before the timed run whose checks are read below.
    harness.Rebase();
    machine.mClock.RunFor(seconds * sim::kCyclesPerSecond);
    const coretest::InputCheck input = harness.Input();
    const coretest::OutputCheck output = harness.TakeOutput();
    const uint32_t outputs = unsigned(std::popcount(main.OutputMask()));
    // Still in sync needs both the lock bit in the status and a stream not marked broken.
    const bool locked = main.Status().mSyncLock != 0 && !main.IsStreamBroken();
    std::fprintf(out, "  in %u s: %llu frames in (%llu buffers, %llu gaps, %llu status words astray), "
                      "%llu frames out (%llu gaps)\n",
                 seconds, U(input.mFrames), U(input.mBuffers), U(input.mGaps), U(input.mStatusMismatches),
                 U(outputs ? output.mSamples / outputs : 0), U(output.mGaps));
    std::fprintf(out, "  measured rate %u Hz, still in sync: %s\n", main.MeasuredRate(), locked ? "yes" : "no");

    const sim::UnitStreamFaults faults = unit.StreamFaults();
    std::fprintf(out,
                 "  unit's fault counters: bad header %llu, wrong DBS %llu, bad length %llu, oversize %llu, "
                 "DBC jumps %llu, missed cycles %llu, settings while streaming %llu, bad stream settings %llu\n",
                 U(faults.mBadHeader), U(faults.mWrongDbs), U(faults.mBadLength), U(faults.mOversize),
                 U(faults.mDbcJumps), U(faults.mMissedCycles), U(faults.mSettingsWhileStreaming),
                 U(faults.mBadStreamSettings));
    std::fprintf(out, "  host's counters: DBC errors %u, DBS errors %u, cycles without a list %llu\n", main.DbcErrors(),
                 main.DbsErrors(), U(main.Streams().MissedCycles()));

    // Clean needs lock, at least one input buffer, and every gap, mismatch, fault and error
    // counter of both ends at zero.
    const bool clean = locked && input.mBuffers > 0 && input.mGaps == 0 && input.mStatusMismatches == 0 &&
                       output.mGaps == 0 && faults.Total() == 0 && main.DbcErrors() == 0 && main.DbsErrors() == 0 &&
                       main.Streams().MissedCycles() == 0;
    return clean ? 0 : 1;
}

} // namespace rig
