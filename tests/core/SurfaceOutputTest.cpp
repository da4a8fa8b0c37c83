// The host driving a plugged unit's surface on cable 4: LEDs and motor faders
// as the simulated unit's registers receive them, the display text as the
// display commands read it, and what never happens (MIDI-out, an unplugged
// unit).
#include "tests/core/support/BufferedIoctl.h"
#include "tests/core/support/CoreMachine.h"
#include "tests/core/support/HostMidiStream.h"
#include "tests/core/support/SurfaceSupport.h"

#include "busdriver/core/NativeSurfaceIds.h"
#include "busdriver/core/SurfaceLeds.h"
#include "protocol/DeviceCommands.h"
#include "protocol/DisplayText.h"
#include "protocol/UnitRegisters.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

using namespace coretest;

namespace {

// Every Send runs the simulated clock for this long, so the unit's register writes have landed
// before they are checked.
const sim::Cycles kSettle = sim::CyclesFromMilliseconds(20);

// Wraps a hex body in F0, the three native header bytes and F7, as text that SendHostMidi takes.
// The header text "F0 xx xx xx " is 12 characters, so it fits in the 16-byte buffer.
std::string Frame(const std::string& body)
{
    char header[16];
    std::snprintf(header, sizeof header, "F0 %02X %02X %02X ", core::kNativeHeader[0], core::kNativeHeader[1],
                  core::kNativeHeader[2]);
    return header + body + " F7";
}

// The only difference between the identities of the two layouts is that layout B sets a hardware
// version.
sim::UnitIdentity MainIdentity(core::SurfaceLayout layout)
{
    sim::UnitIdentity identity = sim::MainUnitIdentity(0x0001F20000000001ull);
    if (layout == core::SurfaceLayout::B) {
        identity.mHardwareVersion = 0x00010001;
    }
    return identity;
}

// One unit, plugged in with MIDI on; its register writes so far are "seen".
struct HostSession {
    // Adds a main unit with the identity for this layout, then plugs it in.
    explicit HostSession(core::SurfaceLayout layout) : layout(layout)
    {
        device = &machine.AddUnit(MainIdentity(layout));
        Plug();
    }
    struct Expansion {};
    // Adds the host first, then an expansion unit. The layout is read back from the identity the
    // simulated unit carries.
    explicit HostSession(Expansion)
    {
        machine.AddHost();
        device = &machine.AddExpansionUnit(0x000A000000000007ull);
        layout = LayoutOf(device->SimUnit().Identity());
        Plug();
    }
    // Plug-in and StartMidi must both return 0. Seen then marks every register write made so far,
    // so NewLedWrites and NewFaderWrites return only writes that come after this point.
    void Plug()
    {
        EXPECT_EQ(device->HandlePlugIn(), 0u);
        EXPECT_EQ(device->StartMidi(), 0u);
        Run();
        Seen();
    }
    void Run() { machine.mClock.RunFor(kSettle); }
    void Send(const std::string& hex)
    {
        SendHostMidi(*device, hex);
        Run();
    }
    sim::Unit& unit() { return device->SimUnit(); }
    // The register writes since the last call, as "address=state" or
    // "fader:position".
    std::string NewLedWrites()
    {
        // Each LED write word holds the address in its low byte and the state in its top 16 bits.
        // For example, 0x0001002D reads "2D=1".
        const std::vector<uint32_t> writes = unit().WritesTo(protocol::kRegLed);
        std::string text;
        for (size_t i = mLedsSeen; i < writes.size(); ++i) {
            char item[16];
            std::snprintf(item, sizeof item, "%s%02X=%u", text.empty() ? "" : " ", writes[i] & 0xFF, writes[i] >> 16);
            text += item;
        }
        mLedsSeen = writes.size();
        return text;
    }
    std::string NewFaderWrites()
    {
        // Each fader write word holds the fader number in its low 16 bits and the position in its
        // top 16 bits. For example, (519 << 16) | 0 reads "0:519".
        const std::vector<uint32_t> writes = unit().WritesTo(protocol::kRegFader);
        std::string text;
        for (size_t i = mFadersSeen; i < writes.size(); ++i) {
            text += (text.empty() ? "" : " ") + std::to_string(writes[i] & 0xFFFF) + ":" + std::to_string(writes[i] >> 16);
        }
        mFadersSeen = writes.size();
        return text;
    }
    void Seen()
    {
        NewLedWrites();
        NewFaderWrites();
    }
    // Formats an LED the way NewLedWrites does. It dereferences LedAddressOf, so it must be given
    // only LEDs that have an address in this layout.
    std::string Address(uint16_t led, uint32_t state)
    {
        char item[16];
        std::snprintf(item, sizeof item, "%02X=%u", *LedAddressOf(layout, led), state);
        return item;
    }
    // Sends the command with no input and asks for length bytes back.
    IoctlReply Display(uint32_t command, uint32_t length) { return SendCommand(*device, command, nullptr, 0, length); }

    CoreMachine machine;
    TestPlatformDevice* device = nullptr;
    core::SurfaceLayout layout = core::SurfaceLayout::A;
    // The number of LED writes already returned. NewLedWrites starts from here.
    size_t mLedsSeen = 0;
    size_t mFadersSeen = 0;
};

} // namespace

// In layout A, LEDs 8, 88 and 89 keep their state but produce no register write. The only write is
// LED 4, from the first refresh. In layout B all three are written as lit.
TEST(SurfaceOutput, LedsWithoutAnAddressKeepTheirStateAndWriteNothing)
{
    HostSession a(core::SurfaceLayout::A);
    a.Send(Frame("0E 7C 01") + " " + Frame("21 01") + " " + Frame("22 01"));
    EXPECT_EQ(core::LedState(a.device->Surface(), 8), 1);
    EXPECT_EQ(core::LedState(a.device->Surface(), 88), 1);
    EXPECT_EQ(core::LedState(a.device->Surface(), 89), 1);
    // The first refresh after plug-in puts LED 4 to its state (off).
    EXPECT_EQ(a.NewLedWrites(), a.Address(4, 0));

    HostSession b(core::SurfaceLayout::B);
    b.Send(Frame("0E 7C 01") + " " + Frame("21 01") + " " + Frame("22 01"));
    const std::string written = b.NewLedWrites();
    for (const uint16_t led : {8, 88, 89}) {
        EXPECT_NE(written.find(b.Address(led, 1)), std::string::npos) << led << " in " << written;
    }
}

// The first send lights LED 45 and the refresh writes LED 4. Sending the same frame again,
// followed by another frame, changes no state and so writes nothing.
TEST(SurfaceOutput, ARefreshWithNothingChangedWritesNothing)
{
    for (const core::SurfaceLayout layout : {core::SurfaceLayout::A, core::SurfaceLayout::B}) {
        HostSession s(layout);
        s.Send(Frame("02 03 01"));
        EXPECT_EQ(s.NewLedWrites(), s.Address(4, 0) + " " + s.Address(45, 1));
        s.Send(Frame("02 03 01") + " " + Frame("63"));
        EXPECT_EQ(s.NewLedWrites(), "");
    }
}

// Frame "16" writes 0 to LEDs 3, 14 and 45 and 1 to LED 4. In both layouts the writes come in the
// order of LED numbers 3, 4, 14, 45.
TEST(SurfaceOutput, ClearingWritesOffToLitLedsAndOnToLedFour)
{
    for (const core::SurfaceLayout layout : {core::SurfaceLayout::A, core::SurfaceLayout::B}) {
        HostSession s(layout);
        s.Send(Frame("02 03 01") + " " + Frame("07 01") + " " + Frame("01 16 01"));
        s.Seen();
        s.Send(Frame("16"));
        EXPECT_EQ(s.NewLedWrites(), s.Address(3, 0) + " " + s.Address(4, 1) + " " + s.Address(14, 0) + " " +
                                        s.Address(45, 0));
    }
}

// A 0x4x/0x5x controller pair sets one fader. The upper value times 8 plus the top nibble of the
// lower value gives the position: 0x40·8 + 7 = 519, and 0x7F·8 + 7 = 1023. The 0x4F/0x5F pair
// reaches fader 0 and the 0x4B/0x5B pair reaches fader 8, as the expected writes show.
TEST(SurfaceOutput, ControllerPairsMoveTheMotorFaders)
{
    HostSession s(core::SurfaceLayout::A);
    s.Send("BF 4F 40 BF 5F 70 BF 4B 7F BF 5B 70");
    EXPECT_EQ(s.NewFaderWrites(), "0:519 8:1023");
    // The upper message is held until its lower message arrives, so on its own it writes nothing.
    s.Send("BF 43 20");
    EXPECT_EQ(s.NewFaderWrites(), "") << "the upper message alone";
    // Frame "17" writes position 0 to faders 0 to 7, but not to fader 8.
    s.Send(Frame("17"));
    EXPECT_EQ(s.NewFaderWrites(), "0:0 1:0 2:0 3:0 4:0 5:0 6:0 7:0");
}

// While fader 2 is touched, the host's pair is dropped. After release, the same position is
// written again, so a host position is not compared with the last one written.
TEST(SurfaceOutput, ATouchedFaderTakesNoHostPositionAndTheNextOneAfterRelease)
{
    HostSession s(HostSession::Expansion{});
    s.Send("BF 42 40 BF 52 70");
    EXPECT_EQ(s.NewFaderWrites(), "2:519");
    s.unit().Touch(2, true);
    s.Run();
    s.Send("BF 42 50 BF 52 00");
    EXPECT_EQ(s.NewFaderWrites(), "");
    s.unit().Touch(2, false);
    s.Run();
    s.Send("BF 42 40 BF 52 70");
    EXPECT_EQ(s.NewFaderWrites(), "2:519") << "written again although the host wanted it before";
}

// The pair 0x57·8 + 4 gives 700. The motor carries the unit's position field to within 2 of that.
// The move is not sent back to the host as a surface change.
TEST(SurfaceOutput, AHostMoveOfAnUntouchedFaderSendsNothingBack)
{
    HostSession s(HostSession::Expansion{});
    const size_t before = s.device->HostMidi().size();
    s.Send("BF 43 57 BF 53 40");
    s.Run();
    EXPECT_EQ(s.NewFaderWrites(), "3:700");
    EXPECT_NEAR(s.device->Surface().mFaderPos[3], 700, 2) << "the motor moved the unit's position field";
    EXPECT_EQ(ShowMidiFrom(s.device->HostMidi(), before), "");
}

// Both display reads fail until a display write has ended. The write is held until its F7 arrives,
// and only then does the revision rise by one. The wide read then gives 'A' with a zero second
// byte for the first cell.
TEST(SurfaceOutput, DisplayCommandsFailUntilTheFirstWriteEnds)
{
    HostSession s(core::SurfaceLayout::A);
    for (const uint32_t command : {protocol::CmdReadDisplayText, protocol::CmdReadDisplayTextW}) {
        EXPECT_NE(s.Display(command, sizeof(protocol::DisplayTextW)).mStatus, 0) << command;
    }
    const uint32_t revision = s.device->UnitDisplayRevision();
    s.Send("F0 7D 56 58 05 00 41 42 43");
    EXPECT_EQ(s.device->UnitDisplayRevision(), revision) << "not before the end byte";
    EXPECT_NE(s.Display(protocol::CmdReadDisplayText, sizeof(protocol::DisplayText)).mStatus, 0);
    s.Send("F7");
    EXPECT_EQ(s.device->UnitDisplayRevision(), revision + 1);
    const IoctlReply text = s.Display(protocol::CmdReadDisplayText, sizeof(protocol::DisplayText));
    ASSERT_EQ(text.mStatus, 0);
    EXPECT_EQ(std::string(text.mOut.begin(), text.mOut.begin() + 4), "ABC ");
    const IoctlReply wide = s.Display(protocol::CmdReadDisplayTextW, sizeof(protocol::DisplayTextW));
    ASSERT_EQ(wide.mStatus, 0);
    EXPECT_EQ(wide.mOut[0], 'A');
    EXPECT_EQ(wide.mOut[1], 0);
}

// A write with no text ends the write. The narrow read then returns the whole DisplayText as 110
// spaces.
TEST(SurfaceOutput, AnEmptyWriteHandsOverSpaces)
{
    HostSession s(core::SurfaceLayout::B);
    s.Send(Frame("05"));
    const IoctlReply text = s.Display(protocol::CmdReadDisplayText, sizeof(protocol::DisplayText));
    ASSERT_EQ(text.mStatus, 0);
    EXPECT_EQ(std::string(text.mOut.begin(), text.mOut.end()), std::string(110, ' '));
}

// The reply to the identity request is five events on cable 4. Each event carries three bytes,
// read from bits 16, 8 and 0, and the fifteen bytes together must equal kNativeIdentityReply.
TEST(SurfaceOutput, TheIdentityIsAnsweredOnCableFour)
{
    HostSession s(core::SurfaceLayout::A);
    const size_t before = s.device->HostMidi().size();
    s.Send("F0 7E 00 06 01 F7");
    const std::vector<core::MIDIEvent> midi = s.device->HostMidi();
    ASSERT_EQ(midi.size(), before + 5);
    std::vector<uint8_t> bytes;
    for (size_t i = before; i < midi.size(); ++i) {
        EXPECT_EQ(core::MidiCable(midi[i]), 4);
        for (const int shift : {16, 8, 0}) {
            bytes.push_back(uint8_t(midi[i] >> shift));
        }
    }
    EXPECT_EQ(bytes, std::vector<uint8_t>(std::begin(core::kNativeIdentityReply), std::end(core::kNativeIdentityReply)));
}

// The LED frame, the fader pair, the note and the display frame all go to the host side. None of
// them reaches the unit's MIDI output or the MIDI-out queue.
TEST(SurfaceOutput, NothingOfCableFourReachesTheMidiOutWindow)
{
    HostSession s(core::SurfaceLayout::A);
    s.Send(Frame("02 03 01") + " BF 4F 40 BF 5F 70 90 1A 7F " + Frame("05 00 41"));
    EXPECT_TRUE(s.unit().MidiOutput().All().empty());
    EXPECT_EQ(s.device->MidiOutQueued(), 0u);
    EXPECT_GT(s.device->HostMidiCount(), 0u);
}

// SendHostMidi is called directly and the clock is not run. After unplug, the host MIDI count, LED
// 45 and the first display cell all stay as they were.
TEST(SurfaceOutput, AnUnpluggedUnitTakesNothing)
{
    HostSession s(core::SurfaceLayout::A);
    ASSERT_EQ(s.device->HandleUnPlug(), 0u);
    const uint32_t count = s.device->HostMidiCount();
    SendHostMidi(*s.device, Frame("02 03 01") + " " + Frame("05 00 41"));
    EXPECT_EQ(s.device->HostMidiCount(), count);
    EXPECT_EQ(core::LedState(s.device->Surface(), 45), 0);
    EXPECT_EQ(s.device->Surface().mDisplay[0], ' ');
}

// The observer sees each host MIDI event. On the first one it sends a second identity request from
// inside the delivery. The ten events must hold the first reply whole, then the second, with no
// interleaving.
TEST(SurfaceOutput, ASinkThatAnswersFromInsideADeliveryOnlyQueues)
{
    HostSession s(core::SurfaceLayout::A);
    const size_t before = s.device->HostMidi().size();
    bool answered = false;
    s.device->SetHostMidiObserver([&](core::MIDIEvent) {
        if (!answered) {
            answered = true;
            SendHostMidi(*s.device, "F0 7E 00 06 01 F7");
        }
    });
    s.Send("F0 7E 00 06 01 F7");
    s.device->SetHostMidiObserver({});
    const std::vector<core::MIDIEvent> midi = s.device->HostMidi();
    ASSERT_EQ(midi.size(), before + 10);
    const std::string reply = ShowMidiFrom(std::vector<core::MIDIEvent>(midi.begin() + before, midi.begin() + before + 5), 0);
    EXPECT_EQ(ShowMidiFrom(midi, before + 5), reply) << "the second reply whole, after the first";
}
