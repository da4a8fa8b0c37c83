// MIDI written to VexaWdm's ports through the engine's pins reaches the
// unit's cable of each port as the same messages, running status expanded;
// "MidiC" reaches the surface side and never the unit.
#include "tests/wdm/WdmMachine.h"

#include "platform/portcls/TestMidiPins.h"

#include <gtest/gtest.h>

namespace {

TEST(WdmMidiEndToEnd, EachPortReachesItsCable)
{
    sim::Unit unit(sim::MainUnitIdentity(wdmtest::kMainGuid));
    wdmtest::WdmMachine dm;
    ASSERT_NE(dm.mMachine.PlugUnit(unit), nullptr);
    kernel::DeviceObject* child = dm.Child(unit);
    windows::VexaDevice* device = dm.Device(unit);
    {
        portcls::TestMidiPins pins;
        const int midi1 = pins.Open(child, u"Midi1", false);
        const int midi2 = pins.Open(child, u"Midi2", false);
        const int midiC = pins.Open(child, u"MidiC", false);
        ASSERT_GE(midi1, 0);
        ASSERT_GE(midi2, 0);
        ASSERT_GE(midiC, 0);
        EXPECT_LT(pins.Open(child, u"MidiVP1", false), 0);
        const uint32_t hostBefore = device->HostMidiCount();
        pins.Write(midi1, {0x90, 0x3C, 0x40, 0x3C, 0x00});
        pins.Write(midi2, {0xF0, 0x7E, 0x7F, 0x06, 0x01, 0xF7});
        pins.Write(midiC, {0xE0, 0x00, 0x40});
        dm.mMachine.Clock().RunFor(sim::kCyclesPerSecond / 20);
        const sim::MidiOutputLog log = unit.MidiOutput();
        EXPECT_EQ(log.Cable(0), (std::vector<uint32_t>{0x09903C40, 0x09903C00}));
        EXPECT_EQ(log.Cable(1), (std::vector<uint32_t>{0x14F07E7F, 0x170601F7}));
        EXPECT_TRUE(log.Cable(4).empty());
        EXPECT_EQ(device->HostMidiCount() - hostBefore, 1u);
        pins.CloseAll();
    }
    dm.mMachine.UnplugUnit(unit);
    EXPECT_TRUE(dm.UnloadBalanced());
}

} // namespace
