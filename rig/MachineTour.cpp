/*
 * Runs the rig's scenarios on a simulated machine. Each tour builds a RigMachine, loads the bus
 * driver and one of two audio drivers, plugs a main unit and an expansion unit, and opens them. It
 * then runs a fixed sequence of steps: reading and changing settings, pressing the panel key,
 * programming mappings, driving the surface from host MIDI, a bus reset, ASIO, WDM and direct-call
 * streaming, and unplugging. Each step prints to out and returns 0 or 1, and the results are ORed,
 * so later steps still run after a failure. Every path ends in rig.Finish. PacedRun reuses Boot
 * and the unplugging but paces the virtual clock to wall time until SIGINT.
 */
#include "rig/MachineTour.h"

#include "rig/DesktopTour.h"

#include "asio/TarroAsioIds.h"
#include "rig/PrintfNumbers.h"
#include "rig/host/AsioTestHost.h"
#include "rig/AsioHostRun.h"
#include "rig/DirectCallRun.h"
#include "rig/NativeHostScript.h"
#include "rig/PeriodWaits.h"
#include "rig/RegisterNames.h"
#include "rig/RigMachine.h"
#include "rig/WdmAudioRun.h"
#include "rig/WdmMidiRun.h"
#include "rig/WdmClientRun.h"

#include "busdriver/core/StreamQuantities.h"
#include "tests/core/support/HostMidiStream.h"

#include "platform/win32/DevicePath.h"
#include "protocol/BufferSize.h"
#include "protocol/MidiMapping.h"
#include "protocol/OverloadGain.h"
#include "protocol/UnitRegisters.h"
#include "protocol/ValueCodes.h"

#include <atomic>
#include <csignal>
#include <cstddef>
#include <string>

namespace rig {

namespace {

using protocol::SettingsBlock;
using protocol::StatusBlock;

// A break shows within this; a lock comes within the limit.
constexpr sim::Cycles kBreakGrace = sim::CyclesFromMilliseconds(200);
// Long enough for a host's write on cable 4 to reach the surface.
constexpr sim::Cycles kSurfaceScan = sim::CyclesFromMilliseconds(20);
// Upper bound AwaitRelock waits for "In Sync" once a break has shown; past it ShowRelock reports a
// failure.
constexpr sim::Cycles kLockLimit = 8 * sim::kCyclesPerSecond;
// What the units are left to do after they arrive, before a program opens them.
constexpr sim::Cycles kSettle = sim::kCyclesPerSecond;
// Length of the ASIO host's run; AsioHost turns it into a period count assuming 48 kHz and
// 256-frame periods.
constexpr uint32_t kAsioSeconds = 3;

// The printed frame count is the clamped one. The threshold is stored in tenths of a dB, so 40
// prints as "-4.0 dB" (40 / 10 = 4, 40 % 10 = 0).
void PrintSettings(std::FILE* out, const SettingsBlock& settings)
{
    // The engine never runs fewer frames than the rate allows: say what runs.
    const uint32_t asked = protocol::BufferFramesForLatency(settings.mLatency);
    // When the clamp changes nothing, a single count is printed; otherwise the line shows both the
    // requested and the running values with the rate that forced the difference.
    const uint32_t inUse = core::ClampBufferFrames(asked, settings.mSampleRate);
    char frames[96];
    if (inUse == asked) {
        std::snprintf(frames, sizeof frames, "%u frames", asked);
    } else {
        std::snprintf(frames, sizeof frames, "%u frames asked, %u in use at %u Hz", asked, inUse, settings.mSampleRate);
    }
    std::fprintf(out, "    rate %u Hz, clock source %u, latency index %u (%s), overload threshold -%u.%u dB, control protocol %u\n",
                 settings.mSampleRate, settings.mClockSource, settings.mLatency, frames, settings.mOverloadThreshold / 10,
                 settings.mOverloadThreshold % 10, settings.mControlProtocol);
}

// What the unit has taken: none while no host client has claimed an output.
std::string TakenText(uint64_t frames)
{
    // A zero playback count is reported as "none claimed" rather than as a plain 0, so it is not
    // mistaken for a stalled stream.
    return frames != 0 ? "taken " + std::to_string(frames)
                       : "taken none (no host client has claimed an output channel yet)";
}

// Prints the status block verbatim; the FPGA and ARM versions are shown as raw 8-digit hex words.
void PrintStatus(std::FILE* out, const StatusBlock& status)
{
    std::fprintf(out, "    unit index %u of %u, serial %u, rate %u Hz, FPGA %08X, ARM %08X, audio %s, MIDI %s, sync lock %u, selected %u\n",
                 status.mUnitIndex, status.mUnitCount, status.mSerial, status.mSampleRate, status.mFpgaVersion, status.mArmVersion,
                 status.mAudioRunning ? "running" : "off", status.mMidiRunning ? "running" : "off", status.mSyncLock, status.mSelected);
}

// Reads both blocks from the given handle and prints whichever succeeded. Returns 1 if either read
// failed, and the second read is tried even when the first fails.
int ReadBoth(std::FILE* out, RigMachine& rig, win32::HANDLE unit, const char* name)
{
    SettingsBlock settings{};
    StatusBlock status{};
    // Both reads are issued before anything is printed, so the two blocks come from back-to-back
    // requests.
    const bool haveSettings = rig.ReadSettings(unit, settings);
    const bool haveStatus = rig.ReadStatus(unit, status);
    std::fprintf(out, "  %s, SettingsBlock (command 2)%s\n", name, haveSettings ? ":" : ": NOT READ");
    if (haveSettings) {
        PrintSettings(out, settings);
    }
    std::fprintf(out, "  %s, StatusBlock (command 3)%s\n", name, haveStatus ? ":" : ": NOT READ");
    if (haveStatus) {
        PrintStatus(out, status);
    }
    return haveSettings && haveStatus ? 0 : 1;
}

// How the main unit's stream came through a break; 0 when it is in sync again.
int ShowRelock(std::FILE* out, RigMachine& rig, const char* what)
{
    // There are three outcomes: no loss seen within kBreakGrace (pass), loss with no relock by
    // kLockLimit (fail), or loss then relock, whose delay mLocked holds (pass).
    const RigMachine::Relock relock = rig.AwaitRelock(kBreakGrace, kLockLimit);
    // Counts are taken once, right after the wait, so the printed frame totals describe the stream
    // at the moment it relocked.
    const sim::UnitStreamCounts counts = rig.mMainUnit.StreamCounts();
    if (!relock.mLost) {
        std::fprintf(out, "  %s: the stream stayed \"In Sync\"\n", what);
        return 0;
    }
    if (!relock.mLocked) {
        std::fprintf(out, "  %s: out of sync, and not \"In Sync\" again within %.1f s\n", what, Seconds(kLockLimit));
        return 1;
    }
    std::fprintf(out, "  %s: \"In Sync\" %.3f s later; the unit has sent %llu frames and %s\n", what, Seconds(*relock.mLocked),
                 U(counts.mRecordFrames), TakenText(counts.mPlaybackFrames).c_str());
    return 0;
}

// Which driver binds to the audio child devices.
enum class AudioDriver { VexaWdm, TestClient };

// Order matters. The bus driver goes first, then the audio driver that will bind to the children,
// then the main unit, whose functional-device start begins audio. The relock is checked only if
// all three succeeded, since a stream cannot exist otherwise.
int Boot(std::FILE* out, RigMachine& rig, AudioDriver audio = AudioDriver::VexaWdm)
{
    int failed = rig.LoadDriver();
    failed |= audio == AudioDriver::VexaWdm ? rig.LoadWdmDriver() : rig.LoadWdmClient();
    failed |= rig.Plug(rig.mMainUnit, "main unit");
    if (failed == 0) {
        failed |= ShowRelock(out, rig, "  audio, started by the functional device's start");
    }
    // The expansion unit is plugged even after an earlier failure, and kSettle passes before
    // OpenUnits so both units have finished arriving when user mode opens them.
    failed |= rig.Plug(rig.mExpansionUnit, "expansion unit");
    rig.Clock().RunFor(kSettle);
    return failed | rig.OpenUnits();
}

// One SetParameter request. mId is the byte offset of the field inside SettingsBlock, which is how
// ChangeSettings and the other callers name parameters.
struct Change {
    const char* mName;
    uint32_t mId;
    uint32_t mValue;
};

// Sends three parameter changes, then checks four things: each was accepted, the stream relocked,
// the owner's poll reported, and the overload register holds the encoding of 40 (-4.0 dB). It
// finishes by printing the read-back blocks.
int ChangeSettings(std::FILE* out, RigMachine& rig, const Options& options)
{
    const Change changes[] = {
        {"overload threshold -4.0 dB", offsetof(SettingsBlock, mOverloadThreshold), 40},
        {"sample rate (--rate)", offsetof(SettingsBlock, mSampleRate), options.mRate},
        {"latency index (--latency)", offsetof(SettingsBlock, mLatency), options.mLatency},
    };
    std::fprintf(out, "\nSetParameter (command 11) from a second process:\n");
    // Clearing the unit's access log here makes the later dump list only the register writes these
    // changes caused.
    rig.mMainUnit.ClearAccesses();
    int failed = 0;
    for (const Change& change : changes) {
        const bool accepted = rig.SetParameter(change.mId, change.mValue);
        std::fprintf(out, "  %-28s id %3u value %6u: %s\n", change.mName, change.mId, change.mValue, accepted ? "accepted" : "refused");
        failed |= accepted ? 0 : 1;
    }
    failed |= ShowRelock(out, rig, "the stream after the changes");
    std::fprintf(out, "the owner's next poll:\n");
    // A nonzero result from Poll counts as success here; zero marks the step failed.
    failed |= rig.Poll("after the changes") != 0 ? 0 : 1;
    std::fprintf(out, "register writes the main unit received:\n");
    for (const sim::UnitAccess& access : rig.mMainUnit.Accesses()) {
        if (access.mKind == sim::UnitAccess::Kind::Write) {
            std::fprintf(out, "  cycle %7llu: 0x%03X <- 0x%08X  %s\n", U(access.mCycle), access.mOffset, access.mValue, RegisterName(access.mOffset));
        }
    }
    // This compares the raw register with the value OverloadRegisterValue derives from 40, so it
    // proves that the first change reached the hardware and not just the driver's copy.
    const bool reached = rig.mMainUnit.Register(protocol::kRegOverload) == protocol::OverloadRegisterValue(40);
    std::fprintf(out, "the unit's overload register is 0x%08X: %s\n", rig.mMainUnit.Register(protocol::kRegOverload),
                 reached ? "the new threshold reached the unit" : "the new threshold did NOT reach the unit");
    SettingsBlock settings{};
    StatusBlock status{};
    // The read-back is informational only; a failed read prints nothing and does not affect the
    // result.
    if (rig.ReadSettings(rig.MainHandle(), settings) && rig.ReadStatus(rig.MainHandle(), status)) {
        std::fprintf(out, "  read back (commands 2 and 3):\n");
        PrintSettings(out, settings);
        PrintStatus(out, status);
    }
    return failed | (reached ? 0 : 1);
}

// The panel attached from user mode, and the unit's panel key pressed: the
// toggle count the panel would see.
int PanelKey(std::FILE* out, RigMachine& rig, const Options& options)
{
    // The panel key's bit in the main unit's layout (A).
    constexpr uint32_t kPanelKeyByte = 12;
    // The key is pressed and released by setting and clearing this bit of byte 12 in the unit's
    // panel state.
    constexpr uint32_t kPanelKeyBit = 6;
    std::fprintf(out, "\n");
    StatusBlock before{};
    StatusBlock after{};
    const bool attached = rig.SetPanelAttached(rig.MainHandle(), 1);
    const bool read = rig.ReadStatus(rig.MainHandle(), before);
    // The press and the release are each held for KeyHold of one period at the chosen latency and
    // rate, so the unit reports each edge in its own transfer.
    const sim::Cycles hold = KeyHold(PeriodFramesFor(options.mLatency, options.mRate), options.mRate);
    rig.mMainUnit.Press(kPanelKeyByte, kPanelKeyBit);
    rig.Clock().RunFor(hold);
    rig.mMainUnit.Release(kPanelKeyByte, kPanelKeyBit);
    rig.Clock().RunFor(hold);
    const bool readAfter = rig.ReadStatus(rig.MainHandle(), after);
    // The 8-bit difference tolerates wraparound: a count going from 255 to 0 gives uint8_t(0 -
    // 255) == 1 and still passes.
    const bool toggled = read && readAfter && uint8_t(after.mPanelToggleCount - before.mPanelToggleCount) == 1;
    std::fprintf(out, "panel attached (command 12): %s; the unit's panel key pressed and released: toggle count %u -> %u "
                      "(command 3)%s\n",
                 attached ? "accepted" : "REFUSED", before.mPanelToggleCount, after.mPanelToggleCount,
                 toggled ? "" : ", NOT toggled");
    // The poll's result is ignored; only the attach and the toggle decide this step.
    rig.Poll("after the panel key");
    return attached && toggled ? 0 : 1;
}

// The owner writes a mapping word of each control kind to the main unit, as
// the MIDI Programming page does; each comes back at the next poll, decoded
// for the unit's surface layout. 0 when each came back naming a control.
int ProgramMappings(std::FILE* out, RigMachine& rig, const char* unit)
{
    using namespace protocol;
    // Three mapping words, each built by MidiMappingWord and ORed with the programming-mode flag
    // and extra low bits. The step passes for a word only if the owner's last mapping equals the
    // word exactly and a control name was decoded for it.
    const struct {
        const char* what;
        uint32_t word;
    } mappings[] = {
        {"a button sending a note", MidiMappingWord(kControlKindButton, 0x30, 0, kAssignmentNote) | kMappingProgrammingMode | 0x3C},
        {"an encoder sending a controller, bank 2",
         MidiMappingWord(kControlKindEncoder, 0x00, 1, kAssignmentController) | kMappingProgrammingMode | 0x0100 | 0x10},
        {"a fader with no bank", MidiMappingWord(kControlKindFader, 0x08, kBankNone, kAssignmentController) | kMappingProgrammingMode | 0x07},
    };
    std::fprintf(out, "\nMIDI programming on the %s: the owner writes a mapping word of each control kind (WriteMidiMapping):\n", unit);
    int failed = 0;
    for (const auto& mapping : mappings) {
        const bool written = rig.WriteMidiMapping(mapping.word);
        std::fprintf(out, "  0x%08X, %s: %s\n", mapping.word, mapping.what, written ? "written" : "NOT written");
        // The poll after each write is what delivers the echo, so LastMapping is compared before
        // the next word is written.
        rig.Poll("after WriteMidiMapping");
        const bool echoed = rig.Owner()->LastMapping() == mapping.word && rig.Owner()->LastControlName() != nullptr;
        if (!echoed) {
            std::fprintf(out, "    the word did NOT come back naming a control\n");
        }
        failed |= written && echoed ? 0 : 1;
    }
    return failed;
}

// A host application on the main unit's surface port ("MidiC"): its native
// display write, read back by the user-mode process, then an LED and a fader.
int HostSurface(std::FILE* out, RigMachine& rig)
{
    std::fprintf(out, "\n");
    // Returns null when no main unit is present; every later call here dereferences it.
    windows::VexaDevice* device = rig.Device(rig.mMainUnit);
    if (device == nullptr) {
        std::fprintf(out, "host MIDI on cable 4: no main unit\n");
        return 1;
    }
    // Snapshotting the count first makes the printed figure the number of events from these two
    // writes alone.
    const uint32_t taken = device->HostMidiCount();
    coretest::SendHostMidi(*device, NativeText7(0, "Vexa on the machine: written by a host on cable 4"));
    // The second text starts at cell 56, so the two writes fill two display lines.
    coretest::SendHostMidi(*device, NativeText7(56, "and read back with command 15 by a user-mode process"));
    rig.Clock().RunFor(kSurfaceScan);
    protocol::DisplayText text{};
    const bool read = rig.ReadDisplayText(rig.MainHandle(), text);
    std::fprintf(out, "host MIDI on cable 4 (native protocol, mode %u): %u events to the surface; command 15 %s\n",
                 device->SurfaceModeBit(), device->HostMidiCount() - taken, read ? "reads:" : "FAILED");
    if (read) {
        PrintDisplayLines(out, text.mCells, "  ");
    }

    // LED 45 (command 2, strip 3) and fader 3.
    coretest::SendHostMidi(*device, NativeFrame("02 03 01") + " " + kFaderPair);
    rig.Clock().RunFor(kSurfaceScan);
    const sim::UnitPanel panel = rig.mMainUnit.Panel();
    const std::string lit = LitLedNumbers(panel, device->Layout());
    const uint16_t motor = panel.Fader(kFaderPairFader).value_or(0);
    std::fprintf(out, "LED command 2 (strip 3) and fader pair %s: the unit shows lit LEDs %s, motor fader %u at %u\n",
                 kFaderPair, lit.c_str(), kFaderPairFader, motor);
    const bool shown = lit.find("45") != std::string::npos && motor == kFaderPairPosition;
    return read && text.mCells[0] == 'V' && shown ? 0 : 1;
}

// The same host switching the protocol to Mackie Control from user mode
// (command 11): a display write, an LED note and a pitch bend; then back.
int MackieHostSurface(std::FILE* out, RigMachine& rig)
{
    std::fprintf(out, "\n");
    windows::VexaDevice* device = rig.Device(rig.mMainUnit);
    // The protocol parameter is addressed by its byte offset in SettingsBlock, like the other
    // SetParameter ids.
    const uint32_t protocolId = offsetof(protocol::SettingsBlock, mControlProtocol);
    // If the device is missing or the switch is refused, the step returns before anything is sent,
    // so there is nothing to restore.
    if (device == nullptr || !rig.SetParameter(protocolId, protocol::kProtocolMackie)) {
        std::fprintf(out, "Mackie Control on cable 4: the protocol could NOT be set\n");
        return 1;
    }
    rig.Clock().RunFor(kSurfaceScan);
    // A host writes its whole display, both lines of 56 from position 0; the
    // unit's display has no cell for the 56th of each.
    std::string lines = "Vexa as a Mackie Control, on the machine";
    // Each line is padded with spaces to 56 characters, giving a 112-character payload. Each
    // character becomes a " %02X" byte between the fixed header and the closing F7.
    lines.resize(56, ' ');
    lines += "and read back with command 15 by a user-mode process";
    lines.resize(112, ' ');
    std::string write = "F0 00 00 66 14 12 00";
    for (const char c : lines) {
        char item[4];
        std::snprintf(item, sizeof item, " %02X", uint8_t(c));
        write += item;
    }
    coretest::SendHostMidi(*device, write + " F7");
    // The check below expects "60" among the lit LEDs and fader 3 at 519 after these events.
    coretest::SendHostMidi(*device, "90 1A 7F, E3 70 40");
    rig.Clock().RunFor(kSurfaceScan);
    protocol::DisplayText text{};
    const bool read = rig.ReadDisplayText(rig.MainHandle(), text);
    std::fprintf(out, "Mackie Control on cable 4 (command 11, parameter %u = 2; mode %u): a display write, "
                      "LED note 90 1A 7F, pitch bend E3 70 40; command 15 %s\n",
                 protocolId, device->SurfaceModeBit(), read ? "reads:" : "FAILED");
    if (read) {
        PrintDisplayLines(out, text.mCells, "  ");
    }
    const sim::UnitPanel panel = rig.mMainUnit.Panel();
    const std::string lit = LitLedNumbers(panel, device->Layout());
    const uint16_t motor = panel.Fader(3).value_or(0);
    std::fprintf(out, "the unit shows lit LEDs %s, motor fader 3 at %u\n", lit.c_str(), motor);
    rig.Poll("after the protocol change");
    // The native protocol is restored whatever the Mackie checks found, so the steps after this
    // one see protocol 1. A refused restore fails this step.
    const bool restored = rig.SetParameter(protocolId, protocol::kProtocolNative);
    rig.Clock().RunFor(kSurfaceScan);
    std::fprintf(out, "protocol 1 restored: %s (mode %u)\n", restored ? "yes" : "NO", device->SurfaceModeBit());
    rig.Poll("after protocol 1 was restored");
    const bool shown = lit.find("60") != std::string::npos && motor == 519;
    return read && text.mCells[0] == 'V' && shown && restored ? 0 : 1;
}

int BusReset(std::FILE* out, RigMachine& rig)
{
    std::fprintf(out, "\n");
    // The generation is read before the reset so the printout shows it advancing; a missing node
    // number prints as 0xFFFF.
    const uint32_t generation = rig.mMainUnit.Generation();
    rig.Machine().BusReset();
    std::fprintf(out, "bus reset: generation %u -> %u, the main unit at node %u, the expansion unit at node %u\n", generation,
                 rig.mMainUnit.Generation(), unsigned(rig.mMainUnit.NodeNumber().value_or(0xFFFF)),
                 unsigned(rig.mExpansionUnit.NodeNumber().value_or(0xFFFF)));
    return ShowRelock(out, rig, "the stream after the bus reset");
}

// An ASIO host process of its own that loads the ASIO driver library and
// streams through it for a few seconds: its thread in lock-step with the
// clock, or racing the bus as on the platform.
int AsioHost(std::FILE* out, RigMachine& rig, bool freeRunning = false)
{
    std::fprintf(out, "\n");
    asiohost::TestHostPlan plan;
    plan.mLibrary = VEXA_A24_PATH;
    plan.mClassId = tarroasio::CLSID_TarroAsio;
    // The period count is 3 * 48000 / 256 = 562 with integer division, independent of
    // options.mRate and mLatency.
    plan.mPeriods = kAsioSeconds * 48000 / 256;
    plan.mFreeRunning = freeRunning;
    if (freeRunning) {
        std::fprintf(out, "ASIO test host, its thread racing the bus in real time:\n");
    }
    // The host runs against the machine's kernel and the main unit. Its report decides the result;
    // a free-running host races the bus instead of stepping with the clock.
    asiohost::AsioTestHost host(rig.Machine().Kernel(), rig.mMainUnit);
    const asiohost::TestHostReport report = host.Run(plan);
    asiohost::AsioTestHost::Print(out, report);
    return report.Passed() ? 0 : 1;
}

int DirectCall(std::FILE* out, RigMachine& rig, directcall::DirectCallClient& client)
{
    const std::string path = rig.MainPath();
    // With no device path for the main unit the client is not run and the step fails.
    return path.empty() ? 1 : RunDirectCallClient(out, rig, client, win32::Widen(path));
}

// Set only by OnInterrupt and read by PacedRun's loop. It is atomic because a signal handler
// writes it while the loop reads it.
std::atomic<bool> gInterrupted{false};

void OnInterrupt(int) { gInterrupted.store(true); }

// The expansion unit leaves first, and the main unit's stream must relock without it before the
// main unit goes. If the direct-call client is still attached, the main unit is pulled from under
// it. Child removals are watched only when the test client is bound to the children.
int UnplugBoth(std::FILE* out, RigMachine& rig, AudioDriver audio, directcall::DirectCallClient* client = nullptr)
{
    std::fprintf(out, "\n");
    if (audio == AudioDriver::TestClient) {
        WatchChildRemovals(out, rig);
    }
    // Failures accumulate with |=, so the main unit is still unplugged when the expansion unit's
    // removal failed.
    int failed = rig.Unplug(rig.mExpansionUnit, "expansion unit");
    // The main unit's stream resynchronises without the expansion unit.
    failed |= ShowRelock(out, rig, "the main unit's stream after the expansion unit left");
    rig.Poll("after the stream is \"In Sync\" again");
    failed |= client != nullptr && client->Attached() ? UnplugUnderTheClient(out, rig, *client) : rig.Unplug(rig.mMainUnit, "main unit");
    if (audio == AudioDriver::TestClient) {
        StopWatchingChildRemovals();
    }
    return failed;
}

// Duration passed to both WDM streaming runs, in seconds.
constexpr uint32_t kWdmSeconds = 3;

// A main unit of the other surface layout arrives; the owner files it from
// the arrival notification and programs it too.
int OtherLayout(std::FILE* out, RigMachine& rig)
{
    std::fprintf(out, "\n");
    int failed = rig.Plug(rig.mLayoutBUnit, "main unit with surface layout B");
    rig.Clock().RunFor(kSettle);
    // The owner learns of the new unit only by processing arrival notifications, so MainHandle is
    // checked after this call to see whether it was filed.
    rig.FollowNotifications();
    const bool filed = rig.MainHandle() != client::kNoHandle;
    std::fprintf(out, "  the owner %s it as the main unit\n", filed ? "filed" : "did NOT file");
    if (!filed) {
        return 1;
    }
    rig.Poll("after its arrival");
    failed |= ProgramMappings(out, rig, "layout-B main unit");
    return failed | rig.Unplug(rig.mLayoutBUnit, "layout-B main unit");
}

// The step order is fixed and steps depend on earlier state: settings and mappings need open
// handles, the Mackie step restores protocol 1 for the rest, and the client is unplugged under
// last. A failed Boot ends the tour at once with 1, after Finish.
int Tour(std::FILE* out, const Options& options, AudioDriver audio)
{
    RigMachine rig(out, options);
    if (Boot(out, rig, audio) != 0) {
        rig.Finish();
        return 1;
    }
    std::fprintf(out, "\nthe units as user mode reads them:\n");
    int failed = ReadBoth(out, rig, rig.MainHandle(), "main unit");
    failed |= ReadBoth(out, rig, rig.ExpansionHandle(), "expansion unit");
    failed |= ChangeSettings(out, rig, options);
    failed |= PanelKey(out, rig, options);
    failed |= ProgramMappings(out, rig, "main unit");
    failed |= HostSurface(out, rig);
    failed |= MackieHostSurface(out, rig);
    failed |= BusReset(out, rig);
    failed |= AsioHost(out, rig);
    if (audio == AudioDriver::VexaWdm) {
        failed |= ShowWdmSubdevices(out, rig);
        failed |= RunWdmAudio(out, rig, kWdmSeconds);
        rig.Poll("after the WDM audio");
        failed |= RunWdmMidi(out, rig);
    } else {
        failed |= ShowAudioChildren(out, rig);
        failed |= RunWdmStreams(out, rig, kWdmSeconds);
        rig.Poll("after the WDM streams");
        failed |= ExchangeWdmMidi(out, rig);
    }
    // The client outlives DirectCall so that UnplugBoth can pull the main unit from under it while
    // it is still attached.
    directcall::DirectCallClient client(rig.Machine().Kernel());
    failed |= DirectCall(out, rig, client);
    failed |= DesktopTour(out, rig, options);
    failed |= UnplugBoth(out, rig, audio, &client);
    failed |= OtherLayout(out, rig);
    return failed | rig.Finish();
}

} // namespace

// Tour with the WDM audio driver bound to the audio children.
int MachineTour(std::FILE* out, const Options& options) { return Tour(out, options, AudioDriver::VexaWdm); }

// Tour with the WDM test client bound to the audio children instead.
int WdmClientTour(std::FILE* out, const Options& options) { return Tour(out, options, AudioDriver::TestClient); }

// Boots as MachineTour does, applies --rate and --latency, then runs the paced clock one second
// per printed line. A nonzero options.mSeconds caps the count; otherwise it runs until Ctrl-C.
int PacedRun(std::FILE* out, const Options& options)
{
    RigMachine rig(out, options);
    if (Boot(out, rig) != 0) {
        rig.Finish();
        return 1;
    }
    int failed = rig.SetParameter(offsetof(SettingsBlock, mSampleRate), options.mRate) ? 0 : 1;
    failed |= rig.SetParameter(offsetof(SettingsBlock, mLatency), options.mLatency) ? 0 : 1;
    // The flag is reset before the handler is installed so an interrupt from an earlier run cannot
    // end this one at once.
    gInterrupted.store(false);
    const auto previous = std::signal(SIGINT, OnInterrupt);
    std::fprintf(out, "\nrunning at wall-clock pace%s\n", options.mSeconds != 0 ? "" : " until interrupted (Ctrl-C)");
    std::fflush(out);
    rig.Clock().SetPacing(1.0);
    // The loop stops on interrupt or after mSeconds lines, with 0 meaning no limit. A failed
    // ReadStatus leaves status zeroed and is not counted as a failure.
    for (uint32_t second = 1; !gInterrupted.load() && (options.mSeconds == 0 || second <= options.mSeconds); ++second) {
        rig.Clock().RunFor(sim::kCyclesPerSecond);
        StatusBlock status{};
        rig.ReadStatus(rig.MainHandle(), status);
        const sim::UnitStreamCounts counts = rig.mMainUnit.StreamCounts();
        std::fprintf(out, "  %5u s: %u Hz, sync lock %u, the unit has sent %llu frames and %s\n", second, status.mSampleRate,
                     status.mSyncLock, U(counts.mRecordFrames), TakenText(counts.mPlaybackFrames).c_str());
        std::fflush(out);
    }
    // An interrupted run skips the free-running ASIO host but still unplugs both units and
    // finishes.
    if (!gInterrupted.load()) {
        failed |= AsioHost(out, rig, true);
    }
    // Pacing is turned off before the SIGINT handler is restored, so the unplugging runs at full
    // speed.
    rig.Clock().SetPacing(0);
    std::signal(SIGINT, previous);
    return failed | UnplugBoth(out, rig, AudioDriver::VexaWdm) | rig.Finish();
}

} // namespace rig
