// The surface end to end: a hand on the simulated unit's surface, the status
// words or records that carry it, the scan, and the MIDI the host receives.
#include "tests/core/support/BufferedIoctl.h"
#include "tests/core/support/StreamingMain.h"
#include "tests/core/support/SurfaceSupport.h"

#include "protocol/DeviceCommands.h"
#include "protocol/SettingsBlock.h"
#include "protocol/StatusBlock.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace coretest;

namespace {

// The byte offset of the protocol field in the settings block serves as the parameter id for
// StoreParameter.
constexpr uint32_t kProtocolId = offsetof(protocol::SettingsBlock, mControlProtocol);
// Long enough for the status of the change to reach a scan (every 5 ms).
const sim::Cycles kToNextScan = sim::CyclesFromMilliseconds(20);

// A main-unit identity with this hardware version, which the first test asserts maps to layout B.
sim::UnitIdentity LayoutBMain()
{
    sim::UnitIdentity identity = sim::MainUnitIdentity(0x0001F20000000001ull);
    identity.mHardwareVersion = 0x00010001;
    return identity;
}

// In the unit's own layout.
void Press(sim::Unit& unit, uint16_t code, bool down)
{
    // Fails the test, naming the code, if the simulated unit refuses the press or release.
    EXPECT_TRUE(down ? PressButton(unit, code) : ReleaseButton(unit, code)) << code;
}

template <typename Block>
Block ReadBlock(core::TarroBaseDevice& device, uint32_t command)
{
    // Sends the command with no input and expects exactly one block back; the block starts zeroed
    // before the reply is copied into it.
    const IoctlReply reply = SendCommand(device, command, nullptr, 0, sizeof(Block));
    Block block{};
    EXPECT_EQ(reply.mInformation, sizeof(Block));
    std::memcpy(&block, reply.mOut.data(), sizeof block);
    return block;
}

// An expansion unit whose MIDI and status records reach the host.
struct PluggedExpansion {
    PluggedExpansion()
    {
        // The host is added before the expansion unit, and the device pointer refers to a unit the
        // machine holds, so it is valid only as long as machine.
        machine.AddHost();
        device = &machine.AddExpansionUnit(0x000A000000000007ull);
    }
    void Plug()
    {
        // The plug-in must succeed before MIDI starts. The run afterwards lets a scan take in the
        // unit's first status, and an ASSERT failure here returns from Plug only, not from the
        // test.
        ASSERT_EQ(device->HandlePlugIn(), 0u);
        ASSERT_EQ(device->StartMidi(), 0u);
        machine.mClock.RunFor(kToNextScan);
    }
    sim::Unit& unit() { return device->SimUnit(); }
    std::string SentSince(size_t from) const { return ShowMidiFrom(device->HostMidi(), from); }

    CoreMachine machine;
    TestPlatformDevice* device = nullptr;
};

} // namespace

TEST(SurfaceEndToEnd, MackieOnLayoutBSendsSelectOneAsANote)
{
    StreamSetup setup;
    StreamingMain m(setup, LayoutBMain());
    ASSERT_EQ(LayoutOf(m.unit().Identity()), core::SurfaceLayout::B);
    // The protocol is stored before the stream locks, and the mode bit is checked once lock is
    // reached.
    m.device.StoreParameter(kProtocolId, protocol::kProtocolMackie);
    ASSERT_TRUE(m.harness.RunUntilLocked(LockBound(setup.mRate, setup.mFrames)));
    ASSERT_EQ(m.device.SurfaceModeBit(), core::kModeMackie);
    m.clock().RunFor(kToNextScan);
    EXPECT_EQ(ShowMidi(m.device.HostMidi()), "") << "a surface at rest sends nothing";

    Press(m.unit(), 0x20, true);
    m.clock().RunFor(kToNextScan);
    Press(m.unit(), 0x20, false);
    m.clock().RunFor(kToNextScan);
    // A press and a release of code 0x20 arrive as a note on and a note with velocity zero.
    EXPECT_EQ(ShowMidi(m.device.HostMidi()), "90 18 7F, 90 18 00");
    m.ExpectCleanStreaming(4);
}

TEST(SurfaceEndToEnd, AFaderAndAnEncoderOnTheStream)
{
    StreamingMain m(StreamSetup{});
    ASSERT_TRUE(m.harness.RunUntilLocked(LockBound(48000, 256)));
    m.clock().RunFor(kToNextScan);
    const size_t before = m.device.HostMidi().size();

    // Moving a fader that is not touched sends nothing. Touching it, moving it, releasing it and
    // turning encoder 0 by three each show up in order in the expected string.
    m.unit().MoveFader(1, 600); // untouched: nothing
    m.clock().RunFor(kToNextScan);
    m.unit().Touch(1, true);
    m.clock().RunFor(kToNextScan);
    m.unit().MoveFader(1, 800);
    m.clock().RunFor(kToNextScan);
    m.unit().Touch(1, false);
    m.unit().Turn(0, 3);
    m.clock().RunFor(kToNextScan);
    EXPECT_EQ(ShowMidiFrom(m.device.HostMidi(), before), "BF 71 7F, BF 41 63, BF 51 60, BF 71 00, BF 4D 03");

    // The host's position reaches the motor of the untouched fader.
    m.device.SetFader(1, 300);
    m.clock().RunFor(kToNextScan);
    EXPECT_EQ(m.unit().Surface().Position(1), 300);
    EXPECT_EQ(m.unit().Panel().Fader(1), 300);
}

TEST(SurfaceEndToEnd, TheUnitSwitchingTo48kHzByItself)
{
    StreamSetup setup;
    setup.mRate = 44100;
    StreamingMain m(setup);
    ASSERT_TRUE(m.harness.RunUntilLocked(LockBound(44100, setup.mFrames)));
    m.clock().RunFor(kToNextScan);

    // The status word that reports the external clock matches the rate-clock register value
    // checked below.
    m.unit().SetStatusWord(52, 0x201); // an external clock at 48 kHz
    m.clock().RunFor(kToNextScan);
    // Either outcome shows that the driver noticed the change before relocking.
    EXPECT_TRUE(m.device.IsStreamBroken() || m.device.Status().mSyncLock == 0);
    ASSERT_TRUE(m.harness.RunUntilLocked(LockBound(48000, setup.mFrames)));
    EXPECT_EQ(ReadBlock<protocol::SettingsBlock>(m.device, protocol::CmdReadSettings).mSampleRate, 48000u);
    const protocol::StatusBlock status = ReadBlock<protocol::StatusBlock>(m.device, protocol::CmdReadStatus);
    EXPECT_EQ(status.mSampleRate, 48000u);
    EXPECT_EQ(status.mActiveClock, 1);
    EXPECT_EQ(m.unit().Register(protocol::kRegRateClock), 0x201u);
    EXPECT_NEAR(double(m.device.MeasuredRate()), 48000.0, 16.0);
    // ExpectCleanStreaming checks against the setup, so the setup must now name the new rate.
    m.mSetup.mRate = 48000;
    m.ExpectCleanStreaming(8);
}

TEST(SurfaceEndToEnd, AnExpansionUnitsPressArrivesThroughItsRecords)
{
    PluggedExpansion e;
    e.Plug();
    EXPECT_EQ(e.SentSince(0), "");
    Press(e.unit(), 0x0C, true); // Play
    e.machine.mClock.RunFor(kToNextScan);
    Press(e.unit(), 0x0C, false);
    e.machine.mClock.RunFor(kToNextScan);
    EXPECT_EQ(e.SentSince(0), "BF 16 7F, BF 16 00");
}

TEST(SurfaceEndToEnd, APartialFirstWriteLeavesEverythingAtRest)
{
    PluggedExpansion e;
    // The first status write arrives partial, and the panel is attached before plugging in. The
    // test expects no press, touch or panel toggle to come out of that partial write.
    e.unit().InjectStatusWriteFault(sim::Unit::StatusWriteFault::PartialFirstWrite);
    e.device->SetPanelAttached(1);
    e.Plug();
    EXPECT_EQ(e.SentSince(0), "") << "no press, no touch";
    EXPECT_EQ(e.device->Status().mPanelToggleCount, 0);

    e.device->SetFader(0, 500);
    e.machine.mClock.RunFor(kToNextScan);
    // The host's fader position reaching the panel shows that the partial write left no fader
    // counted as touched.
    EXPECT_EQ(e.unit().Panel().Fader(0), 500) << "no fader counts as touched";

    // Once a button half arrives, the buttons in it count.
    Press(e.unit(), 0x48, true); // the panel key
    e.machine.mClock.RunFor(kToNextScan);
    EXPECT_EQ(e.SentSince(0), "BF 3D 7F");
    EXPECT_EQ(e.device->Status().mPanelToggleCount, 1);
}

TEST(SurfaceEndToEnd, MalformedStatusWritesChangeNothing)
{
    for (sim::Unit::StatusWriteFault fault : {sim::Unit::StatusWriteFault::IndexOutOfRange,
                                              sim::Unit::StatusWriteFault::RaggedLength,
                                              sim::Unit::StatusWriteFault::EmptyWrite}) {
        SCOPED_TRACE(int(fault));
        PluggedExpansion e;
        e.unit().InjectStatusWriteFault(fault);
        e.Plug();
        Press(e.unit(), 0x18, true); // Mute 1
        e.machine.mClock.RunFor(kToNextScan);
        // The press after the malformed write must still give exactly one message, so the fault
        // leaves no stale press or extra output behind.
        EXPECT_EQ(e.SentSince(0), "BF 00 7F");
    }
}

TEST(SurfaceEndToEnd, AStoredProtocolZeroSendsNothingAfterAReplug)
{
    protocol::SettingsBlock stored = protocol::DefaultSettings();
    stored.mControlProtocol = 0;
    PluggedExpansion e;
    // Protocol 0 is stored before the first plug-in, and the mode bit must stay 0 after a replug
    // as well.
    e.machine.mStore.mPreferences = stored;
    e.Plug();
    EXPECT_EQ(e.device->SurfaceModeBit(), 0u);
    ASSERT_EQ(e.device->HandleUnPlug(), 0u);
    e.Plug();
    EXPECT_EQ(e.device->SurfaceModeBit(), 0u);
    Press(e.unit(), 0x18, true);
    e.machine.mClock.RunFor(kToNextScan);
    EXPECT_EQ(e.SentSince(0), "");

    e.device->StoreParameter(kProtocolId, protocol::kProtocolHui);
    e.machine.mClock.RunFor(kToNextScan);
    Press(e.unit(), 0x18, false);
    e.machine.mClock.RunFor(kToNextScan);
    // Only the release is reported after the switch to HUI, since the press happened while the
    // protocol was 0.
    EXPECT_EQ(e.SentSince(0), "B0 0F 00, B0 2F 02");
}
