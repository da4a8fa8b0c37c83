#include "rig/MachineTour.h"

#include "rig/AsioHostRun.h"
#include "rig/RegisterNames.h"
#include "rig/RigMachine.h"
#include "rig/WdmAudioRun.h"
#include "rig/WdmClientRun.h"

#include "platform/win32/DevicePath.h"
#include "protocol/BufferSize.h"
#include "protocol/OverloadGain.h"
#include "protocol/UnitRegisters.h"

#include <atomic>
#include <csignal>
#include <cstddef>

namespace rig {

namespace {

using protocol::SettingsBlock;
using protocol::StatusBlock;

// A break shows within this; a lock comes within the limit.
constexpr sim::Cycles kBreakGrace = sim::CyclesFromMilliseconds(200);
// Long enough for a change on the surface to reach a scan (every 5 ms of frames).
constexpr sim::Cycles kSurfaceScan = sim::CyclesFromMilliseconds(20);
constexpr sim::Cycles kLockLimit = 8 * sim::kCyclesPerSecond;
// What the units are left to do after they arrive, before a program opens them.
constexpr sim::Cycles kSettle = sim::kCyclesPerSecond;
constexpr uint32_t kAsioSeconds = 3;

unsigned long long U(uint64_t value) { return static_cast<unsigned long long>(value); }

void PrintSettings(std::FILE* out, const SettingsBlock& settings)
{
    std::fprintf(out, "    rate %u Hz, clock source %u, latency index %u (%u frames), overload threshold -%u.%u dB, control protocol %u\n",
                 settings.mSampleRate, settings.mClockSource, settings.mLatency, protocol::BufferFramesForLatency(settings.mLatency),
                 settings.mOverloadThreshold / 10, settings.mOverloadThreshold % 10, settings.mControlProtocol);
}

void PrintStatus(std::FILE* out, const StatusBlock& status)
{
    std::fprintf(out, "    unit index %u of %u, serial %u, rate %u Hz, FPGA %08X, ARM %08X, audio %s, MIDI %s, sync lock %u, selected %u\n",
                 status.mUnitIndex, status.mUnitCount, status.mSerial, status.mSampleRate, status.mFpgaVersion, status.mArmVersion,
                 status.mAudioRunning ? "running" : "off", status.mMidiRunning ? "running" : "off", status.mSyncLock, status.mSelected);
}

int ReadBoth(std::FILE* out, RigMachine& rig, win32::HANDLE unit, const char* name)
{
    SettingsBlock settings{};
    StatusBlock status{};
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
    const RigMachine::Relock relock = rig.AwaitRelock(kBreakGrace, kLockLimit);
    const sim::UnitStreamCounts counts = rig.mMainUnit.StreamCounts();
    if (!relock.mLost) {
        std::fprintf(out, "  %s: the stream stayed \"In Sync\"\n", what);
        return 0;
    }
    if (!relock.mLocked) {
        std::fprintf(out, "  %s: out of sync, and not \"In Sync\" again within %.1f s\n", what, Seconds(kLockLimit));
        return 1;
    }
    std::fprintf(out, "  %s: \"In Sync\" %.3f s later; the unit has sent %llu frames and taken %llu\n", what, Seconds(*relock.mLocked),
                 U(counts.mRecordFrames), U(counts.mPlaybackFrames));
    return 0;
}

// Which driver binds to the audio child devices.
enum class AudioDriver { VexaWdm, TestClient };

int Boot(std::FILE* out, RigMachine& rig, AudioDriver audio = AudioDriver::VexaWdm)
{
    int failed = rig.LoadDriver();
    failed |= audio == AudioDriver::VexaWdm ? rig.LoadWdmDriver() : rig.LoadWdmClient();
    failed |= rig.Plug(rig.mMainUnit, "main unit");
    if (failed == 0) {
        failed |= ShowRelock(out, rig, "  audio, started by the functional device's start");
    }
    failed |= rig.Plug(rig.mExpansionUnit, "expansion unit");
    rig.Clock().RunFor(kSettle);
    return failed | rig.OpenUnits();
}

struct Change {
    const char* mName;
    uint32_t mId;
    uint32_t mValue;
};

int ChangeSettings(std::FILE* out, RigMachine& rig, const Options& options)
{
    const Change changes[] = {
        {"overload threshold -4.0 dB", offsetof(SettingsBlock, mOverloadThreshold), 40},
        {"sample rate (--rate)", offsetof(SettingsBlock, mSampleRate), options.mRate},
        {"latency index (--latency)", offsetof(SettingsBlock, mLatency), options.mLatency},
    };
    std::fprintf(out, "\ncommand 11 from a second process:\n");
    rig.mMainUnit.ClearAccesses();
    int failed = 0;
    for (const Change& change : changes) {
        const bool accepted = rig.SetParameter(change.mId, change.mValue);
        std::fprintf(out, "  %-28s id %3u value %6u: %s\n", change.mName, change.mId, change.mValue, accepted ? "accepted" : "refused");
        failed |= accepted ? 0 : 1;
    }
    failed |= ShowRelock(out, rig, "the stream after the changes");
    std::fprintf(out, "the owner's next poll:\n");
    failed |= rig.Poll("after the changes") != 0 ? 0 : 1;
    std::fprintf(out, "register writes the main unit received:\n");
    for (const sim::UnitAccess& access : rig.mMainUnit.Accesses()) {
        if (access.mKind == sim::UnitAccess::Kind::Write) {
            std::fprintf(out, "  cycle %7llu: 0x%03X <- 0x%08X  %s\n", U(access.mCycle), access.mOffset, access.mValue, RegisterName(access.mOffset));
        }
    }
    const bool reached = rig.mMainUnit.Register(protocol::kRegOverload) == protocol::OverloadRegisterValue(40);
    std::fprintf(out, "the unit's overload register is 0x%08X: %s\n", rig.mMainUnit.Register(protocol::kRegOverload),
                 reached ? "the new threshold reached the unit" : "the new threshold did NOT reach the unit");
    SettingsBlock settings{};
    StatusBlock status{};
    if (rig.ReadSettings(rig.MainHandle(), settings) && rig.ReadStatus(rig.MainHandle(), status)) {
        std::fprintf(out, "  read back (commands 2 and 3):\n");
        PrintSettings(out, settings);
        PrintStatus(out, status);
    }
    return failed | (reached ? 0 : 1);
}

// The panel attached from user mode, and the unit's panel key pressed: the
// toggle count the panel would see.
int PanelKey(std::FILE* out, RigMachine& rig)
{
    // The panel key's bit in the main unit's layout (A).
    constexpr uint32_t kPanelKeyByte = 12;
    constexpr uint32_t kPanelKeyBit = 6;
    std::fprintf(out, "\n");
    StatusBlock before{};
    StatusBlock after{};
    const bool attached = rig.SetPanelAttached(rig.MainHandle(), 1);
    const bool read = rig.ReadStatus(rig.MainHandle(), before);
    rig.mMainUnit.Press(kPanelKeyByte, kPanelKeyBit);
    rig.Clock().RunFor(kSurfaceScan);
    rig.mMainUnit.Release(kPanelKeyByte, kPanelKeyBit);
    rig.Clock().RunFor(kSurfaceScan);
    const bool readAfter = rig.ReadStatus(rig.MainHandle(), after);
    const bool toggled = read && readAfter && uint8_t(after.mPanelToggleCount - before.mPanelToggleCount) == 1;
    std::fprintf(out, "panel attached (command 12): %s; the unit's panel key pressed and released: toggle count %u -> %u "
                      "(command 3)%s\n",
                 attached ? "accepted" : "REFUSED", before.mPanelToggleCount, after.mPanelToggleCount,
                 toggled ? "" : ", NOT toggled");
    return attached && toggled ? 0 : 1;
}

int BusReset(std::FILE* out, RigMachine& rig)
{
    std::fprintf(out, "\n");
    const uint32_t generation = rig.mMainUnit.Generation();
    rig.Machine().BusReset();
    std::fprintf(out, "bus reset: generation %u -> %u, the main unit at node %u, the expansion unit at node %u\n", generation,
                 rig.mMainUnit.Generation(), unsigned(rig.mMainUnit.NodeNumber().value_or(0xFFFF)),
                 unsigned(rig.mExpansionUnit.NodeNumber().value_or(0xFFFF)));
    return ShowRelock(out, rig, "the stream after the bus reset");
}

// An ASIO host process of its own on the main unit for a few seconds.
int AsioHost(std::FILE* out, RigMachine& rig)
{
    std::fprintf(out, "\n");
    const std::string path = rig.MainPath();
    if (path.empty()) {
        std::fprintf(out, "ASIO host: no main unit to open\n");
        return 1;
    }
    return RunAsioHost(out, rig.Machine().Kernel(), rig.Clock(), rig.mMainUnit, win32::Widen(path), kAsioSeconds);
}

std::atomic<bool> gInterrupted{false};

void OnInterrupt(int) { gInterrupted.store(true); }

int UnplugAndUnload(std::FILE* out, RigMachine& rig, AudioDriver audio = AudioDriver::VexaWdm)
{
    std::fprintf(out, "\n");
    if (audio == AudioDriver::TestClient) {
        WatchChildRemovals(out, rig);
    }
    int failed = rig.Unplug(rig.mExpansionUnit, "expansion unit");
    failed |= rig.Unplug(rig.mMainUnit, "main unit");
    if (audio == AudioDriver::TestClient) {
        StopWatchingChildRemovals();
    }
    return failed | rig.Finish();
}

constexpr uint32_t kWdmSeconds = 3;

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
    failed |= PanelKey(out, rig);
    failed |= BusReset(out, rig);
    failed |= AsioHost(out, rig);
    if (audio == AudioDriver::VexaWdm) {
        failed |= ShowWdmSubdevices(out, rig);
        failed |= RunWdmAudio(out, rig, kWdmSeconds);
    } else {
        failed |= ShowAudioChildren(out, rig);
        failed |= RunWdmStreams(out, rig, kWdmSeconds);
        failed |= ExchangeWdmMidi(out, rig);
    }
    return failed | UnplugAndUnload(out, rig, audio);
}

} // namespace

int MachineTour(std::FILE* out, const Options& options) { return Tour(out, options, AudioDriver::VexaWdm); }

int WdmClientTour(std::FILE* out, const Options& options) { return Tour(out, options, AudioDriver::TestClient); }

int PacedRun(std::FILE* out, const Options& options)
{
    RigMachine rig(out, options);
    if (Boot(out, rig) != 0) {
        rig.Finish();
        return 1;
    }
    int failed = rig.SetParameter(offsetof(SettingsBlock, mSampleRate), options.mRate) ? 0 : 1;
    failed |= rig.SetParameter(offsetof(SettingsBlock, mLatency), options.mLatency) ? 0 : 1;
    gInterrupted.store(false);
    const auto previous = std::signal(SIGINT, OnInterrupt);
    std::fprintf(out, "\nrunning at wall-clock pace%s\n", options.mSeconds != 0 ? "" : " until interrupted (Ctrl-C)");
    std::fflush(out);
    rig.Clock().SetPacing(1.0);
    for (uint32_t second = 1; !gInterrupted.load() && (options.mSeconds == 0 || second <= options.mSeconds); ++second) {
        rig.Clock().RunFor(sim::kCyclesPerSecond);
        StatusBlock status{};
        rig.ReadStatus(rig.MainHandle(), status);
        const sim::UnitStreamCounts counts = rig.mMainUnit.StreamCounts();
        std::fprintf(out, "  %5u s: %u Hz, sync lock %u, the unit has sent %llu frames and taken %llu\n", second, status.mSampleRate,
                     status.mSyncLock, U(counts.mRecordFrames), U(counts.mPlaybackFrames));
        std::fflush(out);
    }
    rig.Clock().SetPacing(0);
    std::signal(SIGINT, previous);
    return failed | UnplugAndUnload(out, rig);
}

} // namespace rig
