// The device core plugged in through the Windows layer on the stand-ins:
// identity read over the bus, the receive ranges allocated and handed to the
// unit, its MIDI and status carried back, settings persisted, and unplug
// giving everything back.
#include "tests/windows/support/WinMachine.h"

#include "platform/kernel/Registry.h"
#include "protocol/UnitRegisters.h"

#include <gtest/gtest.h>

namespace {

using wintest::TestVexaDevice;
using wintest::WinMachine;

constexpr uint64_t kGuid = 0x0001F20000000042ull;

TEST(PlugInThroughTheLayer, AnExpansionUnitExchangesMidiAndStatusThenUnplugsClean)
{
    WinMachine m(sim::ExpansionUnitIdentity(kGuid));
    TestVexaDevice& device = m.StartedDevice();
    ASSERT_EQ(device.HandlePlugIn(), core::kResultOk);
    ASSERT_TRUE(device.IsPlugged());
    EXPECT_EQ(device.Serial(), uint32_t(kGuid));
    EXPECT_EQ(m.mBusDriver.Ranges().Count(), 2u); // MIDI and status
    EXPECT_TRUE(m.mKernel.GetRegistry()
                    .Read(u"\\Registry\\Machine\\System\\CurrentControlSet\\Services\\vexa\\Parameters", u"Preferences")
                    .has_value());

    ASSERT_EQ(device.StartMidi(), core::kResultOk);
    m.mClock.RunFor(100);
    EXPECT_EQ(m.mUnit.SendMidi({0x19904060}), sim::BusStatus::Complete);
    EXPECT_EQ(device.Delivered(), std::vector<core::MIDIEvent>{0x19904060});
    EXPECT_EQ(m.mUnit.SendStatus({{5, 0xBEEF}}), sim::BusStatus::Complete);
    EXPECT_EQ(device.UnitStatusWords()[2] >> 16, 0xBEEFu);

    ASSERT_EQ(device.HandleUnPlug(), core::kResultOk);
    EXPECT_EQ(m.mBusDriver.Ranges().Count(), 0u);
    EXPECT_EQ(device.Outstanding(), 0);
    EXPECT_EQ(m.Held(wintest::kTagWdm), 0u);
}

} // namespace
