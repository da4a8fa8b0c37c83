// Hosts of the Mackie-family and HUI protocols driving a streaming layout-B
// main unit: the display read back with the display command, the LEDs and
// motor faders on the unit, the surface's presses answered.
#include "tests/core/support/BufferedIoctl.h"
#include "tests/core/support/HostMidiStream.h"
#include "tests/core/support/StreamingMain.h"
#include "tests/core/support/SurfaceSupport.h"

#include "protocol/DeviceCommands.h"
#include "protocol/DisplayText.h"
#include "protocol/SettingsBlock.h"

#include <gtest/gtest.h>

#include <string>

using namespace coretest;

namespace {

// The protocol field's byte offset in the settings block serves as the parameter id given to
// StoreParameter.
constexpr uint32_t kProtocolId = offsetof(protocol::SettingsBlock, mControlProtocol);
// Each step runs the simulated clock this long so the input is handled and any answer has reached
// the host's MIDI before it is read.
const sim::Cycles kToNextScan = sim::CyclesFromMilliseconds(20);

sim::UnitIdentity LayoutBMain()
{
    sim::UnitIdentity identity = sim::MainUnitIdentity(0x0001F20000000001ull);
    identity.mHardwareVersion = 0x00010001;
    return identity;
}

struct HostedUnit {
    explicit HostedUnit(uint32_t protocolCode) : m(setup, LayoutBMain())
    {
        // The protocol is stored before the stream locks, so the unit runs under that protocol
        // from the start.
        m.device.StoreParameter(kProtocolId, protocolCode);
        EXPECT_TRUE(m.harness.RunUntilLocked(LockBound(setup.mRate, setup.mFrames)));
        m.clock().RunFor(kToNextScan);
    }
    // What the host got for `hex` (or for a press, with an empty hex).
    std::string Send(const std::string& hex)
    {
        // Only the MIDI appended after this size is shown, so an empty string means the host got
        // nothing for this input.
        const size_t from = m.device.HostMidi().size();
        SendHostMidi(m.device, hex);
        m.clock().RunFor(kToNextScan);
        return ShowMidiFrom(m.device.HostMidi(), from);
    }
    std::string Button(uint16_t code, bool down)
    {
        const size_t from = m.device.HostMidi().size();
        EXPECT_TRUE(down ? PressButton(m.unit(), code) : ReleaseButton(m.unit(), code)) << code;
        m.clock().RunFor(kToNextScan);
        return ShowMidiFrom(m.device.HostMidi(), from);
    }
    bool Lit(uint16_t led)
    {
        // The logical LED number is mapped to its layout-B panel address. A panel with no value
        // for it counts as off.
        return m.unit().Panel().Led(*LedAddressOf(core::SurfaceLayout::B, led)).value_or(0) != 0;
    }
    uint16_t Motor(uint16_t fader) { return m.unit().Panel().Fader(fader).value_or(0); }
    std::string Display(uint32_t first, uint32_t count)
    {
        // The whole display-text block is fetched with the read command, and Display then cuts the
        // requested cells from it.
        const IoctlReply reply =
            SendCommand(m.device, protocol::CmdReadDisplayText, nullptr, 0, sizeof(protocol::DisplayText));
        EXPECT_EQ(reply.mStatus, 0u);
        return std::string(reinterpret_cast<const char*>(reply.mOut.data()) + first, count);
    }

    // setup is declared before m because m's constructor takes it. Members are built in
    // declaration order, so swapping them would hand m an unbuilt setup.
    StreamSetup setup;
    StreamingMain m;
};

} // namespace

TEST(HostProtocolsEndToEnd, AMackieHostDrivesTheUnit)
{
    HostedUnit u(protocol::kProtocolMackie);
    // Display-text SysEx gets no MIDI answer. The text shows up only through the read-back.
    EXPECT_EQ(u.Send("F0 00 00 66 14 12 00 48 69 F7, F0 00 00 66 14 12 38 4C 32 F7"), "");
    EXPECT_EQ(u.Display(0, 2), "Hi");
    EXPECT_EQ(u.Display(55, 2), "L2");
    // rfind with position 0 is a starts-with test. The comma after "00" follows ShowMidiFrom's
    // grouping of three bytes per event.
    EXPECT_EQ(u.Send("F0 00 00 66 14 1A 00 F7").rfind("F0 00 00, 66", 0), 0u);
    // A note and a pitch bend in one send light LED 60 and move motor fader 3. The note with
    // velocity 0 below turns the LED off again.
    u.Send("90 1A 7F, E3 70 40");
    EXPECT_TRUE(u.Lit(60));
    EXPECT_EQ(u.Motor(3), 519);
    u.Send("90 1A 00");
    EXPECT_FALSE(u.Lit(60));
    EXPECT_EQ(u.Button(0x20, true), "90 18 7F");
}

TEST(HostProtocolsEndToEnd, AHuiHostDrivesTheUnit)
{
    HostedUnit u(protocol::kProtocolHui);
    u.Send("F0 00 00 66 05 00 12 00 48 55 49 20 20 20 20 20 20 20 04 4C 32 F7");
    EXPECT_EQ(u.Display(0, 3), "HUI");
    EXPECT_EQ(u.Display(55, 2), "L2");
    // The ping answer differs from the request only in its last byte.
    EXPECT_EQ(u.Send("90 00 00"), "90 00 7F");
    // A zone/port pair lights LED 45, and a fader's high/low pair moves motor fader 2.
    u.Send("B0 0C 03, B0 2C 42, B0 02 40, B0 22 70");
    EXPECT_TRUE(u.Lit(45));
    EXPECT_EQ(u.Motor(2), 518);
}

TEST(HostProtocolsEndToEnd, TheSecondVariantWalksFromEqPanToAuxAndBack)
{
    HostedUnit u(protocol::kProtocolHostVariantB);
    // Button 0x28 lights LED 87. The host's controller 37 answer then moves the light to 88,
    // button 0x2F moves it to 89, and pressing 0x28 again leaves only 87 lit.
    EXPECT_EQ(u.Button(0x28, true), "90 2A 7F");
    u.Button(0x28, false);
    EXPECT_TRUE(u.Lit(87));
    EXPECT_EQ(u.Button(0x2E, true), "90 2D 7F");
    u.Button(0x2E, false);
    EXPECT_EQ(u.Send("B0 37 01"), "90 29 7F");
    EXPECT_FALSE(u.Lit(87));
    EXPECT_TRUE(u.Lit(88));
    EXPECT_EQ(u.Button(0x2F, true), "90 29 7F");
    u.Button(0x2F, false);
    EXPECT_TRUE(u.Lit(89));
    EXPECT_EQ(u.Button(0x28, true), "90 2A 7F");
    EXPECT_TRUE(u.Lit(87));
    EXPECT_FALSE(u.Lit(88));
    EXPECT_FALSE(u.Lit(89));
}
