#include "rig/SurfaceTour.h"

#include "tests/core/support/BufferedIoctl.h"
#include "tests/core/support/CoreMachine.h"
#include "tests/core/support/StreamHarness.h"
#include "tests/core/support/SurfaceSupport.h"

#include "protocol/DeviceCommands.h"
#include "protocol/ParameterRecord.h"
#include "protocol/RateClock.h"
#include "protocol/SettingsBlock.h"
#include "protocol/StatusBlock.h"
#include "protocol/UnitRegisters.h"
#include "protocol/ValueCodes.h"

#include <cstring>
#include <functional>
#include <memory>
#include <string>

namespace rig {

namespace {

using coretest::CoreMachine;
using coretest::TestPlatformDevice;

// Long enough for a change to reach the next scan (every 5 ms of frames).
const sim::Cycles kToNextScan = sim::CyclesFromMilliseconds(20);
const sim::Cycles kLockLimit = sim::CyclesFromMilliseconds(2000);

// Button codes the script uses.
constexpr uint16_t kPlay = 0x0C;
constexpr uint16_t kSelect3 = 0x22;
constexpr uint16_t kRecordShift = 0x44;
constexpr uint16_t kPanelKey = 0x48;

const char* ProtocolName(uint32_t protocol)
{
    switch (protocol) {
    case protocol::kProtocolNative: return "native";
    case protocol::kProtocolMackie: return "Mackie Control";
    case protocol::kProtocolHui: return "HUI";
    default: return "?";
    }
}

// One unit on a machine of its own, plugged in and started.
class SurfaceUnit {
public:
    enum class Kind { MainA, MainB, Expansion };

    explicit SurfaceUnit(Kind kind)
    {
        if (kind == Kind::Expansion) {
            mMachine.AddHost();
            mDevice = &mMachine.AddExpansionUnit(0x0001F2010000002Aull);
            return;
        }
        sim::UnitIdentity identity = sim::MainUnitIdentity(0x0001F20000000A01ull);
        if (kind == Kind::MainB) {
            identity.mHardwareVersion = 0x00010001;
        }
        mDevice = &mMachine.AddUnit(identity);
        mDevice->SimUnit().SetRegister(protocol::kRegRateClock, 0x201);
        mHarness = std::make_unique<coretest::StreamHarness>(mMachine.mClock, *mDevice);
    }

    // 0 when the unit runs (a main unit: in sync).
    int Start()
    {
        if (mDevice->HandlePlugIn() != 0) {
            return 1;
        }
        if (mHarness) {
            mHarness->UseChannels(0x3FF, 0xF);
            if (mDevice->StartAudio() != 0 || !mHarness->RunUntilLocked(kLockLimit)) {
                return 1;
            }
        }
        const int failed = mDevice->StartMidi() == 0 ? 0 : 1;
        Run();
        return failed;
    }

    void Run(sim::Cycles cycles = kToNextScan) { mMachine.mClock.RunFor(cycles); }
    sim::Unit& Unit() { return mDevice->SimUnit(); }
    TestPlatformDevice& Device() { return *mDevice; }
    coretest::StreamHarness* Harness() { return mHarness.get(); }

    // In the unit's own layout.
    void Button(uint16_t code, bool down)
    {
        down ? coretest::PressButton(Unit(), code) : coretest::ReleaseButton(Unit(), code);
        Run();
    }

    bool SetProtocol(uint32_t value)
    {
        const protocol::ParameterRecord record{protocol::kTag, protocol::kFormatVersion,
                                               uint32_t(offsetof(protocol::SettingsBlock, mControlProtocol)), value};
        const bool sent = coretest::SendCommand(*mDevice, protocol::CmdSetParameter, record).mStatus == 0;
        Run();
        return sent && mDevice->SurfaceModeBit() == protocol::SurfaceModeBit(value);
    }

    protocol::StatusBlock Status()
    {
        protocol::StatusBlock status{};
        const coretest::IoctlReply reply =
            coretest::SendCommand(*mDevice, protocol::CmdReadStatus, nullptr, 0, sizeof status);
        std::memcpy(&status, reply.mOut.data(), std::min(reply.mOut.size(), sizeof status));
        return status;
    }

    std::string SentSince(size_t& from)
    {
        const std::vector<core::MIDIEvent> events = mDevice->HostMidi();
        const std::string text = coretest::ShowMidiFrom(events, from);
        from = events.size();
        return text.empty() ? "(nothing)" : text;
    }

private:
    CoreMachine mMachine;
    TestPlatformDevice* mDevice = nullptr;
    std::unique_ptr<coretest::StreamHarness> mHarness;
};

struct Action {
    const char* mName;
    std::function<void(SurfaceUnit&)> mRun;
};

int RunScript(std::FILE* out, SurfaceUnit::Kind kind, const char* name, uint32_t protocol)
{
    SurfaceUnit unit(kind);
    std::fprintf(out, "\n%s, protocol %u (%s):\n", name, protocol, ProtocolName(protocol));
    if (unit.Start() != 0 || !unit.SetProtocol(protocol)) {
        std::fprintf(out, "  the unit did NOT start in this protocol\n");
        return 1;
    }
    const Action script[] = {
        {"Play pressed and released",
         [](SurfaceUnit& u) {
             u.Button(kPlay, true);
             u.Button(kPlay, false);
         }},
        {"Select 3 with Record Shift held",
         [](SurfaceUnit& u) {
             u.Button(kRecordShift, true);
             u.Button(kSelect3, true);
             u.Button(kSelect3, false);
             u.Button(kRecordShift, false);
         }},
        {"fader 1 touched, moved, let go",
         [](SurfaceUnit& u) {
             u.Unit().Touch(1, true);
             u.Run();
             u.Unit().MoveFader(1, 700);
             u.Run();
             u.Unit().Touch(1, false);
             u.Run();
         }},
        {"pan encoder +3, wheel +20",
         [](SurfaceUnit& u) {
             u.Unit().Turn(0, 3);
             u.Run();
             u.Unit().Turn(11, 20);
             u.Run();
         }},
        {"panel key, panel attached",
         [](SurfaceUnit& u) {
             const uint32_t attached = 1;
             coretest::SendCommand(u.Device(), protocol::CmdSetPanelAttached, attached);
             u.Button(kPanelKey, true);
             u.Button(kPanelKey, false);
         }},
    };
    size_t seen = unit.Device().HostMidi().size();
    for (const Action& action : script) {
        action.mRun(unit);
        const std::string sent = unit.SentSince(seen);
        std::fprintf(out, "  %-34s %-62s toggle count %u\n", action.mName, sent.c_str(), unit.Status().mPanelToggleCount);
    }
    const int failed = unit.Status().mPanelToggleCount == 1 ? 0 : 1;
    unit.Device().HandleUnPlug();
    return failed;
}

int RateByItself(std::FILE* out)
{
    SurfaceUnit unit(SurfaceUnit::Kind::MainA);
    std::fprintf(out, "\nthe layout-A main unit switching from 44.1 to 48 kHz by itself (an external clock):\n");
    unit.Unit().SetRegister(protocol::kRegRateClock, 0x101);
    if (unit.Start() != 0) {
        std::fprintf(out, "  the unit did NOT start\n");
        return 1;
    }
    std::fprintf(out, "  before: rate %u Hz, clock %u, sync lock %u\n", unit.Status().mSampleRate,
                 unit.Status().mActiveClock, unit.Status().mSyncLock);
    unit.Unit().SetStatusWord(52, 0x201);
    unit.Run();
    const std::optional<sim::Cycles> relock = unit.Harness()->RunUntilLocked(kLockLimit);
    const protocol::StatusBlock status = unit.Status();
    std::fprintf(out, "  after:  rate %u Hz, clock %u, sync lock %u (%s), the unit's rate-and-clock register 0x%03X\n",
                 status.mSampleRate, status.mActiveClock, status.mSyncLock,
                 relock ? "in sync again" : "NOT in sync again", unit.Unit().Register(protocol::kRegRateClock));
    unit.Device().HandleUnPlug();
    return relock && status.mSampleRate == 48000 ? 0 : 1;
}

int Sweeps(std::FILE* out)
{
    SurfaceUnit unit(SurfaceUnit::Kind::MainA);
    std::fprintf(out, "\nthe LED and fader test sweeps (command 5) for one second on the layout-A main unit:\n");
    if (unit.Start() != 0) {
        std::fprintf(out, "  the unit did NOT start\n");
        return 1;
    }
    const uint32_t flags =
        protocol::kEnableAudio | protocol::kEnableMidi | protocol::kEnableLedTest | protocol::kEnableFaderTest;
    const bool set = coretest::SendCommand(unit.Device(), protocol::CmdSetEnableFlags, flags).mStatus == 0;
    unit.Run(sim::kCyclesPerSecond);
    const sim::UnitPanel panel = unit.Unit().Panel();
    uint32_t lit = 0;
    for (const auto& entry : panel.Leds()) {
        lit += entry.second != 0;
    }
    std::fprintf(out, "  command 5 %s; LEDs written %zu, lit now %u;", set ? "accepted" : "REFUSED", panel.Leds().size(),
                 lit);
    std::fprintf(out, " motor positions:");
    for (uint16_t fader = 0; fader < 9; ++fader) {
        std::fprintf(out, " %u", panel.Fader(fader).value_or(0));
    }
    std::fprintf(out, "\n");
    unit.Device().HandleUnPlug();
    return set && panel.Leds().size() > 2 && panel.Fader(0).value_or(0) > 0 ? 0 : 1;
}

} // namespace

int SurfaceTour(std::FILE* out)
{
    int failed = 0;
    for (uint32_t protocol : {protocol::kProtocolNative, protocol::kProtocolMackie, protocol::kProtocolHui}) {
        failed |= RunScript(out, SurfaceUnit::Kind::MainA, "layout-A main unit", protocol);
        failed |= RunScript(out, SurfaceUnit::Kind::MainB, "layout-B main unit", protocol);
        failed |= RunScript(out, SurfaceUnit::Kind::Expansion, "expansion unit", protocol);
    }
    failed |= RateByItself(out);
    failed |= Sweeps(out);
    return failed;
}

} // namespace rig
