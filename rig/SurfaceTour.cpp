/*
 * Builds machines that each hold one unit: a layout-A main unit, a layout-B main unit or an
 * expansion unit. It drives their control surfaces through a scripted set of button, fader and
 * encoder actions in each protocol, and through host sessions sending native, Mackie Control and
 * HUI MIDI. It also runs the scripted walks of protocols 4 and 5, an external rate change and the
 * LED and fader test sweeps. SurfaceUnit wraps one machine: construct it and call Start, then act
 * and call Run so the unit's next scan sees the change. Each step prints what the unit sent back
 * or shows and returns 1 when a check fails.
 */
#include "rig/SurfaceTour.h"

#include "rig/NativeHostScript.h"

#include "tests/core/support/BufferedIoctl.h"
#include "tests/core/support/CoreMachine.h"
#include "tests/core/support/HostMidiStream.h"
#include "tests/core/support/StreamHarness.h"
#include "tests/core/support/SurfaceSupport.h"
#include "tests/core/support/VariantScenario.h"

#include "protocol/DeviceCommands.h"
#include "protocol/DisplayText.h"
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
// Upper bound on the simulated time RunUntilLocked may wait for sync, both during Start and after
// the rate change in RateByItself.
const sim::Cycles kLockLimit = sim::CyclesFromMilliseconds(2000);

// Button codes the script uses.
constexpr uint16_t kPlay = 0x0C;
constexpr uint16_t kSelect3 = 0x22;
constexpr uint16_t kRecordShift = 0x44;
constexpr uint16_t kPanelKey = 0x48;

// Label for the report; any value other than the five known protocols prints as "?".
const char* ProtocolName(uint32_t protocol)
{
    switch (protocol) {
    case protocol::kProtocolNative: return "native";
    case protocol::kProtocolMackie: return "Mackie Control";
    case protocol::kProtocolHui: return "HUI";
    case protocol::kProtocolHostVariantA: return "host variant 4";
    case protocol::kProtocolHostVariantB: return "host variant 5";
    default: return "?";
    }
}

// One unit on a machine of its own, plugged in and started.
class SurfaceUnit {
public:
    // Main units get a stream harness and must reach sync; an expansion unit has none, so
    // Harness() returns null for it.
    enum class Kind { MainA, MainB, Expansion };

    explicit SurfaceUnit(Kind kind)
    {
        // The expansion unit is added after a host and gets no stream harness, so Start skips
        // audio and sync for it.
        if (kind == Kind::Expansion) {
            mMachine.AddHost();
            mDevice = &mMachine.AddExpansionUnit(0x0001F2010000002Aull);
            return;
        }
        sim::UnitIdentity identity = sim::MainUnitIdentity(0x0001F20000000A01ull);
        // Layout B differs from layout A here only in the hardware version given in the identity.
        if (kind == Kind::MainB) {
            identity.mHardwareVersion = 0x00010001;
        }
        mDevice = &mMachine.AddUnit(identity);
        // Set before plug-in so the unit starts with this value; RateByItself overwrites it before
        // calling Start.
        mDevice->SimUnit().SetRegister(protocol::kRegRateClock, 0x201);
        mHarness = std::make_unique<coretest::StreamHarness>(mMachine.mClock, *mDevice);
    }

    // 0 when the unit runs (a main unit: in sync).
    int Start()
    {
        // Each failure returns 1 at once. For main units the order is plug in, choose channels,
        // start audio, wait for lock within kLockLimit, and only then start MIDI.
        if (mDevice->HandlePlugIn() != 0) {
            return 1;
        }
        if (mHarness) {
            mHarness->UseChannels(0x3FF, 0xF);
            if (mDevice->StartAudio() != 0 || !mHarness->RunUntilLocked(kLockLimit)) {
                return 1;
            }
        }
        // A failing StartMidi is still followed by one scan period, so the unit has settled either
        // way before the caller looks at it.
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
        // Each press or release is followed by a scan period, so the next action starts only after
        // the unit has seen this one.
        down ? coretest::PressButton(Unit(), code) : coretest::ReleaseButton(Unit(), code);
        Run();
    }

    bool SetProtocol(uint32_t value)
    {
        // The parameter id is the byte offset of mControlProtocol in the settings block.
        const protocol::ParameterRecord record{protocol::kTag, protocol::kFormatVersion,
                                               uint32_t(offsetof(protocol::SettingsBlock, mControlProtocol)), value};
        const bool sent = coretest::SendCommand(*mDevice, protocol::CmdSetParameter, record).mStatus == 0;
        Run();
        // Success needs both an accepted command and, after a scan period, a device surface mode
        // bit equal to what protocol::SurfaceModeBit gives for the value.
        return sent && mDevice->SurfaceModeBit() == protocol::SurfaceModeBit(value);
    }

    protocol::StatusBlock Status()
    {
        // Zero-initialised and filled with at most sizeof status bytes, so a short reply leaves
        // the remaining fields at 0.
        protocol::StatusBlock status{};
        const coretest::IoctlReply reply =
            coretest::SendCommand(*mDevice, protocol::CmdReadStatus, nullptr, 0, sizeof status);
        std::memcpy(&status, reply.mOut.data(), std::min(reply.mOut.size(), sizeof status));
        return status;
    }

    std::string SentSince(size_t& from)
    {
        // from is a cursor into the host MIDI list, and events before it count as already shown.
        // With 5 events and from 3, events 3 and 4 are shown and from becomes 5; an empty result
        // reads "(nothing)".
        const std::vector<core::MIDIEvent> events = mDevice->HostMidi();
        const std::string text = coretest::ShowMidiFrom(events, from);
        from = events.size();
        return text.empty() ? "(nothing)" : text;
    }

private:
    CoreMachine mMachine;
    // Set in the constructor from the unit mMachine added, so it is non-null for the object's
    // whole life.
    TestPlatformDevice* mDevice = nullptr;
    // Declared after mMachine, so it is destroyed first, before the clock and device it was built
    // on.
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
    // A failure here returns before the script runs and without unplugging the unit.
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
    // The cursor starts after the MIDI sent during start-up and the protocol change, so each
    // printed line shows only what its own action made the unit send.
    size_t seen = unit.Device().HostMidi().size();
    for (const Action& action : script) {
        action.mRun(unit);
        const std::string sent = unit.SentSince(seen);
        std::fprintf(out, "  %-34s %-62s toggle count %u\n", action.mName, sent.c_str(), unit.Status().mPanelToggleCount);
    }
    // The run passes only when the panel toggle count reads exactly 1 after all five actions; the
    // MIDI lines are reported but not checked.
    const int failed = unit.Status().mPanelToggleCount == 1 ? 0 : 1;
    unit.Device().HandleUnPlug();
    return failed;
}

// A host speaking the native protocol on cable 4: its identity asked, the
// display written and read back, every LED command, a fader pair.
int NativeHostSession(std::FILE* out, SurfaceUnit::Kind kind, const char* name)
{
    SurfaceUnit unit(kind);
    std::fprintf(out, "\n%s, a host speaking the native protocol on cable 4:\n", name);
    if (unit.Start() != 0 || !unit.SetProtocol(protocol::kProtocolNative)) {
        std::fprintf(out, "  the unit did NOT start in the native protocol\n");
        return 1;
    }
    TestPlatformDevice& device = unit.Device();
    // Each send is followed by a scan period, so the unit's answer is already in the host MIDI
    // list when SentSince reads it.
    const auto send = [&](const std::string& hex) {
        coretest::SendHostMidi(device, hex);
        unit.Run();
    };
    size_t seen = device.HostMidi().size();
    send(kIdentityRequest);
    const std::string reply = unit.SentSince(seen);
    std::fprintf(out, "  identity request %s\n  reply            %s\n", kIdentityRequest, reply.c_str());
    // rfind with position 0 matches only at the start, so this checks that the reply begins with
    // the expected prefix.
    int failed = reply.rfind("F0 7E 00, 06 02 7D", 0) == 0 ? 0 : 1;

    const uint32_t revision = device.UnitDisplayRevision();
    send(NativeText7(0, "Vexa: a native host wrote this line in 7-bit text"));
    send(NativeText16(56, u"and this one in 16-bit characters, nibble by nibble"));
    const coretest::IoctlReply text =
        coretest::SendCommand(device, protocol::CmdReadDisplayText, nullptr, 0, sizeof(protocol::DisplayText));
    std::fprintf(out, "  display revision %u -> %u; command 15 reads:\n", revision, device.UnitDisplayRevision());
    if (text.mStatus == 0 && text.mOut.size() >= sizeof(protocol::DisplayText)) {
        PrintDisplayLines(out, text.mOut.data(), "    ");
    } else {
        std::fprintf(out, "    NOTHING (the command failed)\n");
        failed = 1;
    }

    std::string commands;
    // All LED commands are sent back to back and the unit is run once afterwards, so the lit set
    // shows their combined result.
    for (const LedCommand& command : EveryLedCommand()) {
        coretest::SendHostMidi(device, command.mFrame);
        commands += (commands.empty() ? "" : "; ") + std::string(command.mName);
    }
    unit.Run();
    const std::string lit = LitLedNumbers(unit.Unit().Panel(), coretest::LayoutOf(unit.Unit().Identity()));
    std::fprintf(out, "  every LED command (%s)\n  the unit shows lit, by LED number: %s\n", commands.c_str(), lit.c_str());

    seen = device.HostMidi().size();
    send(kFaderPair);
    const uint16_t motor = unit.Unit().Panel().Fader(kFaderPairFader).value_or(0);
    std::fprintf(out, "  fader pair %s: the unit's motor fader %u at %u, its position field %u; sent back: %s\n",
                 kFaderPair, kFaderPairFader, motor, unit.Unit().Surface().Position(kFaderPairFader),
                 unit.SentSince(seen).c_str());
    // Passes only when the motor fader reached kFaderPairPosition and at least one LED is lit; the
    // sent-back MIDI and the display revisions are only printed.
    failed |= motor == kFaderPairPosition && lit != "none" ? 0 : 1;
    device.HandleUnPlug();
    return failed;
}

int RateByItself(std::FILE* out)
{
    SurfaceUnit unit(SurfaceUnit::Kind::MainA);
    std::fprintf(out, "\nthe layout-A main unit switching from 44.1 to 48 kHz by itself (an external clock):\n");
    // Replaces the constructor's 0x201 with 0x101 before Start, so the later status word value
    // 0x201 is a change the unit has to follow.
    unit.Unit().SetRegister(protocol::kRegRateClock, 0x101);
    if (unit.Start() != 0) {
        std::fprintf(out, "  the unit did NOT start\n");
        return 1;
    }
    std::fprintf(out, "  before: rate %u Hz, clock %u, sync lock %u\n", unit.Status().mSampleRate,
                 unit.Status().mActiveClock, unit.Status().mSyncLock);
    // Changes status word 52 and runs one scan period before waiting up to kLockLimit for the
    // stream to lock again.
    unit.Unit().SetStatusWord(52, 0x201);
    unit.Run();
    const std::optional<sim::Cycles> relock = unit.Harness()->RunUntilLocked(kLockLimit);
    const protocol::StatusBlock status = unit.Status();
    std::fprintf(out, "  after:  rate %u Hz, clock %u, sync lock %u (%s), the unit's rate-and-clock register 0x%03X\n",
                 status.mSampleRate, status.mActiveClock, status.mSyncLock,
                 relock ? "in sync again" : "NOT in sync again", unit.Unit().Register(protocol::kRegRateClock));
    unit.Device().HandleUnPlug();
    // Passes only when sync returns within kLockLimit and the status reports 48000 Hz; the clock
    // and lock fields are only printed.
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
    // The flag word keeps audio and MIDI enabled alongside the two test flags.
    const bool set = coretest::SendCommand(unit.Device(), protocol::CmdSetEnableFlags, flags).mStatus == 0;
    unit.Run(sim::kCyclesPerSecond);
    // A copy of the panel after one simulated second. "LEDs written" counts every entry, while
    // "lit" counts only the entries with a nonzero value.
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
    // Passes when the command was accepted, more than two LEDs were written and motor fader 0 has
    // left 0; the other faders are only printed.
    return set && panel.Leds().size() > 2 && panel.Fader(0).value_or(0) > 0 ? 0 : 1;
}


std::string HexText(uint8_t position, const char* text, const char* head)
{
    // Room for one " %02X" item: three characters and the terminator.
    char item[8];
    std::snprintf(item, sizeof item, " %02X", position);
    std::string hex = std::string(head) + item;
    for (const char* c = text; *c != 0; ++c) {
        // Each character is masked to its low seven bits. For position 0, text "AB" and head "F0",
        // the result is "F0 00 41 42 F7".
        std::snprintf(item, sizeof item, " %02X", uint8_t(*c) & 0x7F);
        hex += item;
    }
    return hex + " F7";
}

// The display as command 15 reads it, printed as its two lines.
bool PrintReadDisplay(std::FILE* out, TestPlatformDevice& device, const char* indent)
{
    const coretest::IoctlReply text =
        coretest::SendCommand(device, protocol::CmdReadDisplayText, nullptr, 0, sizeof(protocol::DisplayText));
    // A failed command or a reply shorter than one DisplayText prints NOTHING and returns false.
    if (text.mStatus != 0 || text.mOut.size() < sizeof(protocol::DisplayText)) {
        std::fprintf(out, "%sNOTHING (the command failed)\n", indent);
        return false;
    }
    PrintDisplayLines(out, text.mOut.data(), indent);
    return true;
}

// A Mackie Control host: both display lines, LED notes, pitch bends and the
// version request; then a surface press answered in Mackie notes.
int MackieHostSession(std::FILE* out)
{
    SurfaceUnit unit(SurfaceUnit::Kind::MainB);
    std::fprintf(out, "\nlayout-B main unit, a host speaking Mackie Control on cable 4:\n");
    if (unit.Start() != 0 || !unit.SetProtocol(protocol::kProtocolMackie)) {
        std::fprintf(out, "  the unit did NOT start in Mackie Control\n");
        return 1;
    }
    TestPlatformDevice& device = unit.Device();
    const auto send = [&](const std::string& hex) {
        coretest::SendHostMidi(device, hex);
        unit.Run();
    };
    size_t seen = device.HostMidi().size();
    send("F0 00 00 66 14 1A 00 F7");
    const std::string reply = unit.SentSince(seen);
    std::fprintf(out, "  version request F0 00 00 66 14 1A 00 F7\n  reply           %s\n", reply.c_str());
    // Only the start of the reply is checked against this prefix.
    int failed = reply.rfind("F0 00 00, 66", 0) == 0 ? 0 : 1;

    const uint32_t revision = device.UnitDisplayRevision();
    send(HexText(0, "Vexa as a Mackie Control: line one from the host", "F0 00 00 66 14 12"));
    send(HexText(56, "and line two, written from position 56", "F0 00 00 66 14 12"));
    std::fprintf(out, "  display revision %u -> %u; command 15 reads:\n", revision, device.UnitDisplayRevision());
    failed |= PrintReadDisplay(out, device, "    ") ? 0 : 1;

    const char* notes = "90 18 7F, 90 1A 7F, 90 08 7F, 90 10 7F, 90 5E 7F, 90 4A 7F";
    send(notes);
    const std::string lit = LitLedNumbers(unit.Unit().Panel(), coretest::LayoutOf(unit.Unit().Identity()));
    std::fprintf(out, "  LED notes %s\n  the unit shows lit, by LED number: %s\n", notes, lit.c_str());
    failed |= lit != "none" ? 0 : 1;

    const char* bends = "E0 00 40, E3 70 40, E8 7F 7F";
    send(bends);
    std::fprintf(out, "  pitch bends %s: motor faders 0, 3, 8 at %u, %u, %u\n", bends,
                 unit.Unit().Panel().Fader(0).value_or(0), unit.Unit().Panel().Fader(3).value_or(0),
                 unit.Unit().Panel().Fader(8).value_or(0));
    // Only fader 3 is checked, and it must sit at exactly 519; faders 0 and 8 are only printed.
    failed |= unit.Unit().Panel().Fader(3).value_or(0) == 519 ? 0 : 1;

    seen = device.HostMidi().size();
    unit.Button(kPlay, true);
    unit.Button(kPlay, false);
    // The surface press is reported but not checked.
    std::fprintf(out, "  Play pressed and released on the surface: sent %s\n", unit.SentSince(seen).c_str());
    device.HandleUnPlug();
    return failed;
}

// A HUI host: zone text (two lines of 40, as the LCD emulator shows them),
// the ping, zone and port LEDs and fader pairs.
int HuiHostSession(std::FILE* out)
{
    SurfaceUnit unit(SurfaceUnit::Kind::MainB);
    std::fprintf(out, "\nlayout-B main unit, a host speaking HUI on cable 4:\n");
    if (unit.Start() != 0 || !unit.SetProtocol(protocol::kProtocolHui)) {
        std::fprintf(out, "  the unit did NOT start in HUI\n");
        return 1;
    }
    TestPlatformDevice& device = unit.Device();
    const auto send = [&](const std::string& hex) {
        coretest::SendHostMidi(device, hex);
        unit.Run();
    };
    const char* zones[8] = {"Vexa  HUI ", "zone one  ", "zone two  ", "zone three",
                            "line two  ", "zone five ", "zone six  ", "zone seven"};
    // Builds one frame holding all eight zones: after the header come each zone's index byte and
    // its ten characters as unmasked hex, then F7 closes the frame.
    std::string frame = "F0 00 00 66 05 00 12";
    for (uint8_t z = 0; z < 8; ++z) {
        char item[8];
        std::snprintf(item, sizeof item, " %02X", z);
        frame += item;
        for (const char* c = zones[z]; *c != 0; ++c) {
            std::snprintf(item, sizeof item, " %02X", uint8_t(*c));
            frame += item;
        }
    }
    send(frame + " F7");
    const coretest::IoctlReply text =
        coretest::SendCommand(device, protocol::CmdReadDisplayText, nullptr, 0, sizeof(protocol::DisplayText));
    // The two lines are read from byte offsets 0 and 55, so the reply must hold at least 110
    // bytes. %.40s prints at most 40 characters of each line and stops early at a zero byte.
    int failed = text.mStatus == 0 && text.mOut.size() >= 110 ? 0 : 1;
    if (failed == 0) {
        std::fprintf(out, "  eight zones written; command 15 reads, as two lines of 40:\n");
        std::fprintf(out, "    |%.40s|\n    |%.40s|\n", reinterpret_cast<const char*>(text.mOut.data()),
                     reinterpret_cast<const char*>(text.mOut.data()) + 55);
    }
    size_t seen = device.HostMidi().size();
    send("90 00 00");
    const std::string pong = unit.SentSince(seen);
    std::fprintf(out, "  ping 90 00 00 answered with %s\n", pong.c_str());
    // The ping must be answered with exactly this one message and nothing else.
    failed |= pong == "90 00 7F" ? 0 : 1;

    const char* leds = "B0 0C 03, B0 2C 42, B0 0C 0E, B0 2C 41, B0 0C 18, B0 2C 41, B0 0C 1C, B0 2C 44";
    send(leds);
    const std::string lit = LitLedNumbers(unit.Unit().Panel(), coretest::LayoutOf(unit.Unit().Identity()));
    std::fprintf(out, "  zone and port %s\n  the unit shows lit, by LED number: %s\n", leds, lit.c_str());
    failed |= lit != "none" ? 0 : 1;

    const char* faders = "B0 02 40, B0 22 70, B0 05 7F, B0 25 60";
    send(faders);
    std::fprintf(out, "  fader pairs %s: motor faders 2 and 5 at %u and %u\n", faders,
                 unit.Unit().Panel().Fader(2).value_or(0), unit.Unit().Panel().Fader(5).value_or(0));
    // Only fader 2 is checked, against 518; fader 5 is only printed.
    failed |= unit.Unit().Panel().Fader(2).value_or(0) == 518 ? 0 : 1;
    device.HandleUnPlug();
    return failed;
}

// Protocols 4 and 5: EQ/Pan, Aux 1-4 and a band key with the host's answers
// scripted, on the layer as the unit runs it.
int HostVariantWalk(std::FILE* out, uint8_t mode, const char* name)
{
    std::fprintf(out, "\n%s: the surface's EQ, aux and band keys as Mackie assignment presses:\n", name);
    // The inputs go in order to a VariantScenario built for the given mode rather than to a
    // SurfaceUnit; each call returns what was sent for that input.
    coretest::VariantScenario walk(mode);
    const char* inputs[] = {"press 28", "press 42", "host B0 33 01", "press 2E", "host B0 33 01", "host B0 37 01",
                            "press 40", "host B0 31 01", "host B0 37 01", "host B0 33 01", "press 28"};
    for (const char* input : inputs) {
        std::string shown = input;
        // Only the printed label changes: the four press codes used here are shown by key name,
        // while the unchanged input string is what reaches walk.Input.
        for (const auto& [code, key] : {std::pair{"press 28", "EQ/Pan"}, std::pair{"press 2E", "Aux 1-4"},
                                        std::pair{"press 42", "Low"}, std::pair{"press 40", "Hi-Mid"}}) {
            if (shown == code) {
                shown = std::string(key) + " pressed";
            }
        }
        const std::string sent = walk.Input(input);
        std::fprintf(out, "  %-18s sent %-40s page %u, lit %s\n", shown.c_str(), sent.empty() ? "(nothing)" : sent.c_str(),
                     walk.surface().mVariantPage, walk.LitLeds("87 88 89 10 11 12 13").c_str());
    }
    // Passes when the last input leaves the variant page at 0; the pages and lit LEDs along the
    // way are only printed.
    return walk.surface().mVariantPage == 0 ? 0 : 1;
}

} // namespace

int SurfaceTour(std::FILE* out)
{
    int failed = 0;
    // Every protocol runs the script on all three unit kinds, fifteen runs in all. Results are
    // ORed, so one failure makes the return 1 while every later step still runs.
    for (uint32_t protocol : {protocol::kProtocolNative, protocol::kProtocolMackie, protocol::kProtocolHui,
                              protocol::kProtocolHostVariantA, protocol::kProtocolHostVariantB}) {
        failed |= RunScript(out, SurfaceUnit::Kind::MainA, "layout-A main unit", protocol);
        failed |= RunScript(out, SurfaceUnit::Kind::MainB, "layout-B main unit", protocol);
        failed |= RunScript(out, SurfaceUnit::Kind::Expansion, "expansion unit", protocol);
    }
    failed |= NativeHostSession(out, SurfaceUnit::Kind::MainA, "layout-A main unit");
    failed |= NativeHostSession(out, SurfaceUnit::Kind::MainB, "layout-B main unit");
    failed |= MackieHostSession(out);
    failed |= HuiHostSession(out);
    failed |= HostVariantWalk(out, core::kModeHostVariantA, "protocol 4 (host variant 4)");
    failed |= HostVariantWalk(out, core::kModeHostVariantB, "protocol 5 (host variant 5)");
    failed |= RateByItself(out);
    failed |= Sweeps(out);
    return failed;
}

} // namespace rig
