// The panel on the machine, with the bus driver loaded on a main and an
// expansion unit: filing, a parameter set elsewhere, the panel key, units
// unplugged while it runs, and the pool balance after it ends.
#include "tests/windows/driver/DriverMachine.h"

#include "busdriver/windows/TarroDeviceInterface.h"
#include "client/TarroWinDriverInterface.h"
#include "panel/CMyPropertySheet.h"
#include "panel/CPanelExeApp.h"
#include "panel/VexaPanelProgram.h"
#include "platform/kernel/PnpManager.h"
#include "platform/ui/Desktop.h"
#include "platform/win32/UserProcess.h"
#include "protocol/SettingsBlock.h"
#include "sim/Unit.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

constexpr uint64_t kExpansionGuid = 0x0001F2010000002Aull;
constexpr sim::Cycles kSettle = sim::kCyclesPerSecond;
// The panel key's bit in the main unit's surface layout (A).
constexpr uint32_t kPanelKeyByte = 12;
constexpr uint32_t kPanelKeyBit = 6;

class PanelOnTheMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_NE(mDm.mMachine.PlugUnit(mMainUnit), nullptr);
        ASSERT_NE(mDm.mMachine.PlugUnit(mExpansionUnit), nullptr);
        mDm.mMachine.Clock().RunFor(kSettle);
        const std::string path = mDm.mMachine.InstallProgram(panel::kPanelFileName, panel::VexaPanelProgram());
        mId = Desk().StartProgram(path, {});
        Desk().Settle();
        Desk().RunFor(1000);
        ASSERT_NE(Sheet(), nullptr);
    }
    // The panel's handles close with its process, before the driver unloads.
    void TearDown() override
    {
        if (Desk().Running(mId)) {
            Desk().EndProcess(mId);
            Desk().Settle();
        }
    }
    ui::Desktop& Desk() { return mDm.mMachine.Desktop(); }
    panel::CMyPropertySheet* Sheet()
    {
        ui::ProgramProcess* process = Desk().Process(mId);
        auto* app = process == nullptr ? nullptr : dynamic_cast<panel::CPanelExeApp*>(process->GetApp());
        return app == nullptr ? nullptr : app->Sheet();
    }
    bool Visible() { return Desk().Find(Sheet()->m_hWnd)->Visible(); }
    void PressPanelKey()
    {
        mMainUnit.Press(kPanelKeyByte, kPanelKeyBit);
        Desk().RunFor(20);
        mMainUnit.Release(kPanelKeyByte, kPanelKeyBit);
        Desk().RunFor(20 + panel::kPollMilliseconds);
    }

    // Declared first: the units outlive the machine.
    sim::Unit mMainUnit{sim::MainUnitIdentity(wintest::kMainGuid)};
    sim::Unit mExpansionUnit{sim::ExpansionUnitIdentity(kExpansionGuid)};
    wintest::DriverMachine mDm;
    uint32_t mId = 0;
};

TEST_F(PanelOnTheMachine, FilesBothUnitsAndShowsAParameterSetElsewhereAtTheNextTick)
{
    panel::CMyPropertySheet& sheet = *Sheet();
    EXPECT_NE(sheet.mMainHandle, client::kNoHandle);
    EXPECT_EQ(sheet.CountBrioUnits(), 1);
    EXPECT_TRUE(sheet.mSettingsPage.mPresent);
    win32::UserProcess setterProcess(mDm.mMachine.Kernel());
    client::TarroWinDriverInterface own;
    client::TarroWinDriverInterface* setter = &own;
    ASSERT_TRUE(setterProcess.Run([&] {
        setter->EnumerateDeviceInterfaces(windows::GUID_TarroDeviceInterface);
        return setter->SetParameter(uint32_t(offsetof(protocol::SettingsBlock, mOverloadThreshold)), 40) == client::kResultOk;
    }));
    setterProcess.Exit();
    Desk().RunFor(panel::kPollMilliseconds);
    EXPECT_EQ(sheet.mSettingsPage.mThresholdText, "-4.0");
    EXPECT_EQ(sheet.mSettingsPage.mThresholdPosition, 8);
}

TEST_F(PanelOnTheMachine, ThePanelKeyTogglesTheSheet)
{
    ASSERT_TRUE(Visible());
    PressPanelKey();
    EXPECT_FALSE(Visible());
    PressPanelKey();
    EXPECT_TRUE(Visible());
    EXPECT_EQ(Desk().Foreground(), Sheet()->m_hWnd);
}

TEST_F(PanelOnTheMachine, UnitsUnpluggedWhileItRunsAndTheBalanceAfterItEnds)
{
    panel::CMyPropertySheet& sheet = *Sheet();
    mDm.mMachine.UnplugUnit(mMainUnit);
    Desk().Settle();
    Desk().RunFor(2 * panel::kPollMilliseconds);
    // The panel closed its handle on the notification: the removal completed.
    EXPECT_EQ(mDm.mMachine.StateOf(mMainUnit), kernel::PnpState::Unknown);
    EXPECT_TRUE(sheet.mDevicePresent);
    EXPECT_EQ(sheet.mPolledHandle, sheet.mBrioHandleList[0]);
    EXPECT_FALSE(sheet.mSettingsPage.mPresent);
    EXPECT_FALSE(sheet.mMidiPage.mPresent);
    EXPECT_EQ(sheet.mSettingsPage.mRegisterText, "Register:");

    mDm.mMachine.UnplugUnit(mExpansionUnit);
    Desk().Settle();
    Desk().RunFor(2 * panel::kPollMilliseconds);
    EXPECT_FALSE(sheet.mDevicePresent);
    EXPECT_EQ(mDm.mMachine.StateOf(mExpansionUnit), kernel::PnpState::Unknown);
    EXPECT_TRUE(Desk().Running(mId));

    Desk().EndProcess(mId);
    Desk().Settle();
    EXPECT_TRUE(mDm.UnloadBalanced());
}

} // namespace
