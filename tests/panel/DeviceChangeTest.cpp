// The sheet following units that arrive and leave while it runs, and one
// poll at a time.
#include "tests/panel/PanelFixture.h"

#include "panel/PanelIds.h"
#include "panel/PanelResources.h"
#include "platform/ui/User.h"

#include <algorithm>
#include <cstring>

using namespace paneltest;

namespace {

class DeviceChangeTest : public PanelFixture {
protected:
    // A device-interface record naming `path`, as the platform posts it.
    static std::vector<uint32_t> Record(const std::string& path)
    {
        // The size is the header up to dbcc_name, plus the path and its terminator, rounded up to
        // whole 32-bit words: 61 bytes become (61 + 3) / 4 = 16 words, or 64 bytes with zero
        // padding. The uint32_t storage also aligns the record for the cast.
        const size_t size = offsetof(ui::DEV_BROADCAST_DEVICEINTERFACE, dbcc_name) + path.size() + 1;
        std::vector<uint32_t> storage((size + 3) / 4, 0);
        auto* record = reinterpret_cast<ui::DEV_BROADCAST_DEVICEINTERFACE*>(storage.data());
        record->dbcc_size = uint32_t(size);
        record->dbcc_devicetype = ui::DBT_DEVTYP_DEVICEINTERFACE;
        std::memcpy(record->dbcc_name, path.c_str(), path.size() + 1);
        return storage;
    }
    bool Sent(size_t unit, uint32_t command) const
    {
        // True when any command recorded for the unit equals command.
        const std::vector<uint32_t> commands = Commands(unit);
        return std::find(commands.begin(), commands.end(), command) != commands.end();
    }
};

TEST_F(DeviceChangeTest, TheOnlyUnitRemovedStopsThePollAndGreysThePages)
{
    const size_t main = mUnits.AddUnit(protocol::kUnitKindMain);
    const uint32_t id = StartPanel();
    Tick();
    panel::CMyPropertySheet& sheet = *Sheet(id);
    ASSERT_TRUE(sheet.mSettingsPage.mPresent);
    // Withdrawing the unit's interface makes the platform report a removal. The sheet must close
    // every handle to the unit and log both markers around the removal.
    mUnits.SetInterface(main, false);
    mDesktop.Settle();
    EXPECT_EQ(mUnits.OpenHandles(main), 0u);
    const std::vector<std::string> lines = DebugLines(id);
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Before remove"), lines.end());
    EXPECT_NE(std::find(lines.begin(), lines.end(), "After remove"), lines.end());
    // With the request log cleared, three silent ticks show that polling has stopped rather than
    // merely failing.
    mUnits.ClearRequests();
    Tick(3);
    EXPECT_TRUE(mUnits.Requests().empty());
    EXPECT_FALSE(sheet.mSettingsPage.mPresent);
    EXPECT_FALSE(sheet.mMidiPage.mPresent);
    EXPECT_FALSE(sheet.mQuickStartPage.mPresent);
    // Once the unit has gone, the labels show only their bare captions.
    EXPECT_EQ(Text(Item(sheet.mSettingsPage.m_hWnd, panel::kIdcRegisterText)), "Register:");
    EXPECT_EQ(Text(Item(sheet.mSettingsPage.m_hWnd, panel::kIdcFpgaText)), "FPGA:");
    EXPECT_TRUE(mDesktop.Running(id));
}

TEST_F(DeviceChangeTest, TheMainUnitLeavingBeforeAnExpansionUnitReportsTheOneThatStays)
{
    const size_t main = mUnits.AddUnit(protocol::kUnitKindMain);
    mUnits.AddUnit(protocol::kUnitKindExpansion);
    const uint32_t id = StartPanel();
    Tick();
    // Returns the last debug line that starts with "+++ needUpdate:"; rfind from position 0 acts
    // as a prefix test.
    const auto lastPresence = [this, id] {
        std::string last;
        for (const std::string& line : DebugLines(id)) {
            if (line.rfind("+++ needUpdate:", 0) == 0) {
                last = line;
            }
        }
        return last;
    };
    EXPECT_EQ(lastPresence(), "+++ needUpdate: tarros = 1, brios = 1");
    mUnits.SetInterface(main, false);
    mDesktop.Settle();
    Tick();
    // After the main unit leaves, its count drops to zero while the expansion unit's count stays
    // at one.
    EXPECT_EQ(lastPresence(), "+++ needUpdate: tarros = 0, brios = 1");
    EXPECT_FALSE(Sheet(id)->mSettingsPage.mPresent);
}

TEST_F(DeviceChangeTest, AnArrivalThatCannotBeOpenedCreatesNothing)
{
    const size_t main = mUnits.AddUnit(protocol::kUnitKindMain);
    const uint32_t id = StartPanel();
    const uint32_t creates = mUnits.Creates(main);
    // An arrival record for a device path that the sheet cannot open.
    const std::vector<uint32_t> record = Record("\\\\?\\NOSUCH#UNIT#1#{7c586abb-cfc2-4075-9212-65047bc3ca4c}");
    mDesktop.QueueDeviceChange(Window(id), ui::DBT_DEVICEARRIVAL, *reinterpret_cast<const ui::DEV_BROADCAST_HDR*>(record.data()));
    mDesktop.Settle();
    // Unchanged create and handle-map counts show the failed arrival neither reopened the main
    // unit nor filed an entry.
    EXPECT_EQ(mUnits.Creates(main), creates);
    EXPECT_EQ(Sheet(id)->mHandleMap.size(), 1u);
}

TEST_F(DeviceChangeTest, AnArrivingUnitIsFiledAndReadAtTheNextTick)
{
    const uint32_t id = StartPanel();
    Tick();
    // The unit is added after the panel starts. The sheet files its handle and sends the attach
    // command during Settle, but it reads settings only at the next tick.
    const size_t main = mUnits.AddUnit(protocol::kUnitKindMain);
    mDesktop.Settle();
    EXPECT_EQ(Sheet(id)->mMainHandle != client::kNoHandle, true);
    EXPECT_TRUE(Sent(main, protocol::CmdSetPanelAttached));
    mUnits.ClearRequests();
    Tick();
    EXPECT_TRUE(Sent(main, protocol::CmdReadSettings));
    EXPECT_TRUE(Sheet(id)->mSettingsPage.mPresent);
}

TEST_F(DeviceChangeTest, AChangeWithoutAHeaderDoesNothing)
{
    mUnits.AddUnit(protocol::kUnitKindMain);
    const uint32_t id = StartPanel();
    Tick();
    mUnits.ClearRequests();
    // An lParam of 0 gives the sheet no header to read. Both events still return TRUE, send no
    // requests and leave the one filed handle in place.
    EXPECT_EQ(mDesktop.Send(Window(id), ui::WM_DEVICECHANGE, ui::DBT_DEVICEARRIVAL, 0), ui::LRESULT(ui::TRUE));
    EXPECT_EQ(mDesktop.Send(Window(id), ui::WM_DEVICECHANGE, ui::DBT_DEVICEREMOVECOMPLETE, 0), ui::LRESULT(ui::TRUE));
    EXPECT_TRUE(mUnits.Requests().empty());
    EXPECT_EQ(Sheet(id)->mHandleMap.size(), 1u);
}

TEST_F(DeviceChangeTest, ASecondMainUnitsRemovalClosesItsUnfiledHandle)
{
    mUnits.AddUnit(protocol::kUnitKindMain);
    const size_t second = mUnits.AddUnit(protocol::kUnitKindMain);
    const uint32_t id = StartPanel();
    Tick();
    ASSERT_EQ(mUnits.OpenHandles(second), 1u);
    // The second main unit is open but not filed; its removal must still close its handle.
    ASSERT_FALSE(Sheet(id)->IsFiled(Sheet(id)->mHandleMap.back().handle));
    mUnits.SetInterface(second, false);
    mDesktop.Settle();
    EXPECT_EQ(mUnits.OpenHandles(second), 0u);
}

// A sheet whose sync callback polls again from inside the poll, as a page's
// write can, after the unit moved its counter.
clienttest::ScriptedMachine* gMachine = nullptr;
// Starts at 99, so a 0 after the test proves that the nested poll ran and sent nothing.
size_t gRequestsAcrossNestedPoll = 99;

class NestingSheet : public panel::CMyPropertySheet {
public:
    void OnSyncLockChanged(uint8_t value) override
    {
        CMyPropertySheet::OnSyncLockChanged(value);
        // Changes the latency and moves the change counter before polling again, so a nested poll
        // that did talk to the unit would have a change to read.
        gMachine->Unit(0).mSettings.mLatency = 7;
        ++gMachine->Unit(0).mChangeCounter;
        const size_t before = gMachine->Requests().size();
        mSettingsPage.PollSheet();
        // The requests recorded across the nested poll alone.
        gRequestsAcrossNestedPoll = gMachine->Requests().size() - before;
    }
};

class NestingApp : public mfc::CWinApp {
public:
    ui::BOOL InitInstance() override
    {
        NestingSheet sheet;
        m_pMainWnd = &sheet;
        mSheet = &sheet;
        sheet.DoModal();
        mSheet = nullptr;
        return ui::FALSE;
    }
    NestingSheet* mSheet = nullptr;
};

TEST_F(DeviceChangeTest, APollFromInsideACallbackSendsNothingAndTheNextTickReports)
{
    // NestingSheet reaches the units through this global, which is nulled at the end of the test.
    gMachine = &mUnits;
    mUnits.AddUnit(protocol::kUnitKindMain);
    const std::string path = std::string(win32::MachineFiles::kSystemFolder) + "\\Nesting.exe";
    mFiles.Write(path, ui::Desktop::ProgramFileContents("Nesting"));
    mDesktop.RegisterProgram(ui::Program{"Nesting", [] { return std::make_unique<NestingApp>(); }, &panel::PanelResources()});
    const uint32_t id = mDesktop.StartProgram(path, {});
    mDesktop.Settle();
    Tick();
    auto* app = static_cast<NestingApp*>(mDesktop.Process(id)->GetApp());
    // Raising sync lock and bumping makes the next tick's poll call OnSyncLockChanged, which runs
    // the nested poll.
    mUnits.Unit(0).mStatus.mSyncLock = 1;
    Bump();
    Tick();
    EXPECT_EQ(gRequestsAcrossNestedPoll, 0u);
    // The outer poll still delivered the new sync state to the page.
    EXPECT_EQ(app->mSheet->mSettingsPage.mSyncText, "In Sync");
    Tick();
    // The latency of 7 set in the callback shows up only at this later tick, as position 6.
    EXPECT_EQ(app->mSheet->mSettingsPage.mLatencyPosition, 6);
    gMachine = nullptr;
}

} // namespace
