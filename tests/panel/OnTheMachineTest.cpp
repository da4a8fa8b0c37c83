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
#include "panel/PanelIds.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/UserInput.h"
#include "platform/win32/UserProcess.h"
#include "protocol/MidiMapping.h"
#include "protocol/RateClock.h"
#include "protocol/ValueCodes.h"
#include "protocol/SettingsBlock.h"
#include "protocol/UnitRegisters.h"
#include "sim/Unit.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace {

// Identity given to the expansion unit; the main unit is built from wintest::kMainGuid instead, so
// the two units carry different identities.
constexpr uint64_t kExpansionGuid = 0x0001F2010000002Aull;
using wintest::kSettle;
// The panel key's bit in the main unit's surface layout (A).
constexpr uint32_t kPanelKeyByte = 12;
constexpr uint32_t kPanelKeyBit = 6;

// Each test starts with both units plugged and settled, the panel installed and running, and its
// sheet created; tests that end the panel themselves leave TearDown nothing to do.
class PanelOnTheMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Both units are plugged and the clock runs for kSettle before the panel starts, so the
        // panel's first enumeration already finds a main unit and one expansion unit.
        ASSERT_NE(mDm.mMachine.PlugUnit(mMainUnit), nullptr);
        ASSERT_NE(mDm.mMachine.PlugUnit(mExpansionUnit), nullptr);
        mDm.mMachine.Clock().RunFor(kSettle);
        // The panel's program is installed on the machine under panel::kPanelFileName, and the
        // path it returns is what the desktop starts.
        const std::string path = mDm.mMachine.InstallProgram(panel::kPanelFileName, panel::VexaPanelProgram());
        mId = Desk().StartProgram(path, {});
        Desk().Settle();
        // A full second of desktop time lets the panel run its first polls before the sheet is
        // looked up; a fatal failure here skips the test body.
        Desk().RunFor(1000);
        ASSERT_NE(Sheet(), nullptr);
    }
    // The panel's handles close with its process, before the driver unloads.
    void TearDown() override
    {
        // A test may already have ended the process itself, so EndProcess is only called on a
        // panel still running.
        if (Desk().Running(mId)) {
            Desk().EndProcess(mId);
            Desk().Settle();
        }
    }
    ui::Desktop& Desk() { return mDm.mMachine.Desktop(); }
    // Goes from process id to process to app to sheet; yields nullptr once the process is gone or
    // its app is not a CPanelExeApp.
    panel::CMyPropertySheet* Sheet()
    {
        ui::ProgramProcess* process = Desk().Process(mId);
        auto* app = process == nullptr ? nullptr : dynamic_cast<panel::CPanelExeApp*>(process->GetApp());
        return app == nullptr ? nullptr : app->Sheet();
    }
    bool Visible() { return Desk().Find(Sheet()->m_hWnd)->Visible(); }
    // Only the page window's direct children are searched, and the first one carrying the id wins;
    // nullptr when none does.
    ui::HWND Control(const mfc::CWnd& page, intptr_t id)
    {
        for (ui::Window* child : Desk().Find(page.m_hWnd)->children) {
            if (child->controlId == id) {
                return child->handle;
            }
        }
        return nullptr;
    }
    std::string Text(ui::HWND hwnd) { return Desk().Find(hwnd)->text; }
    // The main unit's stream is out of sync now or soon, and in sync again
    // within `limit` milliseconds.
    bool RelocksWithin(uint32_t limit)
    {
        const windows::VexaDevice* device = mDm.Device(mMainUnit);
        bool lost = false;
        // Without a filed device for the main unit the loop never runs and the result is false.
        for (uint32_t waited = 0; device != nullptr && waited < limit; waited += 10) {
            const bool inSync = device->SyncState() == 2 && !device->IsStreamBroken();
            if (lost && inSync) {
                return true;
            }
            lost = lost || !inSync;
            Desk().RunFor(10);
        }
        return false;
    }
    // Both units' stored blocks, read by a second process.
    std::vector<protocol::SettingsBlock> StoredBlocks()
    {
        std::vector<protocol::SettingsBlock> blocks;
        win32::UserProcess reader(mDm.mMachine.Kernel());
        client::TarroWinDriverInterface library;
        reader.Run([&] {
            library.EnumerateDeviceInterfaces(windows::GUID_TarroDeviceInterface);
            // The main handle first, then the first expansion handle from the list, so blocks[0]
            // belongs to the main unit.
            for (client::HANDLE handle : {library.mMainHandle, library.mBrioHandleList[0]}) {
                protocol::SettingsBlock block{};
                if (library.ReadSettings(handle, &block) == client::kResultOk) {
                    blocks.push_back(block);
                }
            }
            return true;
        });
        // The reader exits before returning, so its handles close before the test goes on.
        reader.Exit();
        return blocks;
    }
    // Press and release are 20 ms apart; the extra poll period after the release makes sure a
    // panel poll runs with the key already up.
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
    // Built from mDm's desktop, so it must be declared after mDm.
    ui::UserInput mInput{mDm.mMachine.Desktop()};
};

// Entry 1 of the rate list is the 48 kHz choice; the stream has to drop and lock again within 3
// seconds.
TEST_F(PanelOnTheMachine, A48kChoiceReachesTheUnitAndTheStreamLocksAgain)
{
    panel::MainSettings& page = Sheet()->mSettingsPage;
    ASSERT_EQ(mInput.Choose(Control(page, panel::kIdcRateList), 1), "");
    EXPECT_TRUE(RelocksWithin(3000));
    // Only the last write to the rate clock register counts, since the unit may have been written
    // more than once while relocking.
    const std::vector<uint32_t> writes = mMainUnit.WritesTo(protocol::kRegRateClock);
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back(), protocol::RateClockValue(protocol::kClockInternal, 48000));
    // One more poll period lets the panel read back the settings the unit now reports.
    Desk().RunFor(panel::kPollMilliseconds);
    EXPECT_EQ(Sheet()->mReportedSettings.mSampleRate, 48000u);
    EXPECT_EQ(page.mRateSelection, 1);
    EXPECT_EQ(Desk().Send(Control(page, panel::kIdcRateList), ui::CB_GETCURSEL, 0, 0), 1);
}

// No desktop time passes after the choice, so the status and settings checked here come from the
// poll the panel makes while handling the choice itself.
TEST_F(PanelOnTheMachine, TheCoaxChoiceIsReportedByTheImmediatePoll)
{
    panel::MainSettings& page = Sheet()->mSettingsPage;
    const ui::HWND list = Control(page, panel::kIdcCoaxList);
    ASSERT_EQ(mInput.Choose(list, 1), "");
    EXPECT_EQ(Sheet()->mReportedStatus.mIndicator54, 4);
    EXPECT_EQ(Sheet()->mReportedSettings.mCoaxSource, 2u);
    EXPECT_EQ(Desk().Send(list, ui::CB_GETCURSEL, 0, 0), 1);
}

TEST_F(PanelOnTheMachine, AnOutputPairTickedIsStoredInEveryUnit)
{
    // Tab 2 of the sheet is the Quick Start page.
    ASSERT_EQ(mInput.Choose(Control(*Sheet(), mfc::AFX_IDC_TAB_CONTROL), 2), "");
    const panel::QuickStart& page = Sheet()->mQuickStartPage;
    // The box at kIdcFirstStreamBox + kStreamPairs + 8 is output box 8; ticking it sets mask bits
    // 16 and 17, 0x30000, in each unit's stored block.
    ASSERT_EQ(mInput.Click(Control(page, panel::kIdcFirstStreamBox + panel::kStreamPairs + 8)), "");
    const std::vector<protocol::SettingsBlock> blocks = StoredBlocks();
    ASSERT_EQ(blocks.size(), 2u);
    for (const protocol::SettingsBlock& block : blocks) {
        EXPECT_EQ(block.mOutputStreamMask, 0x30000u);
    }
    EXPECT_EQ(page.mOutputMask, 0x30000u);
}

TEST_F(PanelOnTheMachine, AControlProgrammedOnThePageRoundTrips)
{
    // The word carries the programming-mode flag, so the panel treats the control as being
    // programmed.
    const uint32_t word = protocol::MidiMappingWord(protocol::kControlKindButton, 0x30, 0, protocol::kAssignmentController) |
                          protocol::kMappingProgrammingMode | 60;
    // Status word 56 is where the unit reports the control being programmed; after a poll the
    // sheet switches itself to tab 1, the MIDI page.
    mMainUnit.SetStatusWord(56, word);
    Desk().RunFor(20 + panel::kPollMilliseconds);
    panel::MidiProg& page = Sheet()->mMidiPage;
    ASSERT_EQ(Sheet()->GetActiveIndex(), 1);
    EXPECT_EQ(Text(Control(page, panel::kIdcControlName)), "Select 1");
    ASSERT_EQ(mInput.Click(Control(page, panel::kIdcPort1)), "");
    Desk().RunFor(20);
    const std::vector<uint32_t> writes = mMainUnit.WritesTo(protocol::kRegMidiMapping);
    ASSERT_FALSE(writes.empty());
    // The click adds 0x1000 to the reported word, and the page keeps the same value it wrote.
    EXPECT_EQ(writes.back(), word | 0x1000);
    EXPECT_EQ(page.mMapping, word | 0x1000);

    // With the programming-mode flag cleared, the next poll hides the port buttons and shows the
    // hint instead.
    mMainUnit.SetStatusWord(56, word & ~protocol::kMappingProgrammingMode);
    Desk().RunFor(20 + panel::kPollMilliseconds);
    EXPECT_FALSE(Desk().Find(Control(page, panel::kIdcPort1))->Visible());
    EXPECT_EQ(Text(Control(page, panel::kIdcHint)), "Enter MIDI programming mode by pressing SHIFT + MIDI CTRL on the Vexa.");
}

// The sheet filed one main handle and one expansion unit during SetUp; the second process then
// changes a parameter the panel did not set.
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
        // The parameter id is the byte offset of mOverloadThreshold within SettingsBlock, set to
        // 40.
        return setter->SetParameter(uint32_t(offsetof(protocol::SettingsBlock, mOverloadThreshold)), 40) == client::kResultOk;
    }));
    setterProcess.Exit();
    // A single poll period is enough for the panel to see the change and rewrite the threshold's
    // text and slider position.
    Desk().RunFor(panel::kPollMilliseconds);
    EXPECT_EQ(sheet.mSettingsPage.mThresholdText, "-4.0");
    EXPECT_EQ(sheet.mSettingsPage.mThresholdPosition, 8);
}

// Each press-and-release toggles the sheet; showing it again also brings it to the foreground.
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
    // The main unit goes first while the expansion unit stays, so the panel should fall back to
    // polling the expansion unit's handle.
    mDm.mMachine.UnplugUnit(mMainUnit);
    Desk().Settle();
    Desk().RunFor(2 * panel::kPollMilliseconds);
    // The panel closed its handle on the notification: the removal completed.
    EXPECT_EQ(mDm.mMachine.StateOf(mMainUnit), kernel::PnpState::Unknown);
    // A device is still present because the expansion unit remains; the main unit's pages report
    // absence and the register text falls back to its bare label.
    EXPECT_TRUE(sheet.mDevicePresent);
    EXPECT_EQ(sheet.mPolledHandle, sheet.mBrioHandleList[0]);
    EXPECT_FALSE(sheet.mSettingsPage.mPresent);
    EXPECT_FALSE(sheet.mMidiPage.mPresent);
    EXPECT_EQ(sheet.mSettingsPage.mRegisterText, "Register:");

    mDm.mMachine.UnplugUnit(mExpansionUnit);
    Desk().Settle();
    Desk().RunFor(2 * panel::kPollMilliseconds);
    // With both units gone the sheet reports no device, yet the panel process keeps running.
    EXPECT_FALSE(sheet.mDevicePresent);
    EXPECT_EQ(mDm.mMachine.StateOf(mExpansionUnit), kernel::PnpState::Unknown);
    EXPECT_TRUE(Desk().Running(mId));

    Desk().EndProcess(mId);
    Desk().Settle();
    // The driver's pool balance is checked only after the panel process has ended and closed its
    // handles.
    EXPECT_TRUE(mDm.UnloadBalanced());
}

TEST_F(PanelOnTheMachine, AMainUnitPluggedBackWhileAnotherProgramHoldsItIsFiledOnceThatLetsGo)
{
    panel::CMyPropertySheet& sheet = *Sheet();
    // The holder process opens its own main handle, which keeps the unplugged unit from being
    // fully removed.
    win32::UserProcess holder(mDm.mMachine.Kernel());
    client::TarroWinDriverInterface library;
    holder.Run([&] { library.EnumerateDeviceInterfaces(windows::GUID_TarroDeviceInterface); });
    ASSERT_NE(library.mMainHandle, client::kNoHandle);
    mDm.mMachine.UnplugUnit(mMainUnit);
    Desk().Settle();
    Desk().RunFor(2 * panel::kPollMilliseconds);
    mDm.mMachine.PlugUnit(mMainUnit);
    Desk().Settle();
    Desk().RunFor(2 * panel::kPollMilliseconds);
    // While the holder still has its handle the replugged unit is not filed again, so the sheet
    // has no main handle.
    EXPECT_EQ(sheet.mMainHandle, client::kNoHandle);

    // Closing all devices and exiting releases the holder's handle; the extra second plus two
    // polls give the unit time to start and the panel time to file it again.
    holder.Run([&] { library.CloseAllDevices(); });
    holder.Exit();
    Desk().Settle();
    Desk().RunFor(1000 + 2 * panel::kPollMilliseconds);
    EXPECT_EQ(mDm.mMachine.StateOf(mMainUnit), kernel::PnpState::Started);
    EXPECT_NE(sheet.mMainHandle, client::kNoHandle);
    EXPECT_TRUE(sheet.mSettingsPage.mPresent);
}

} // namespace
