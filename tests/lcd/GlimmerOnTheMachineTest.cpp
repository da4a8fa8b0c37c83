// Glimmer with the bus driver loaded: units filed at start and on arrival,
// removals followed whatever the path's letter case, the host's text shown.
#include "tests/windows/driver/DriverMachine.h"

#include "lcd/CGlimmerApp.h"
#include "lcd/CGlimmerBar.h"
#include "platform/ui/Desktop.h"
#include "sim/Unit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace {

using namespace ui;

constexpr uint64_t kExpansionGuid = 0x0001F2010000002Aull;

class GlimmerOnTheMachine : public ::testing::Test {
protected:
    Desktop& Desk() { return mDm.mMachine.Desktop(); }

    // Glimmer's handles close with its process, before the driver unloads.
    void TearDown() override
    {
        // TearDown runs before the members are destroyed, so ending the process here closes its
        // handles while mDm and its driver still exist.
        if (mProcess != 0 && Desk().Running(mProcess)) {
            Desk().EndProcess(mProcess);
        }
    }

    lcd::CGlimmerBar* Start()
    {
        const std::string path = mDm.mMachine.InstallProgram("Glimmer.exe", lcd::GlimmerProgram());
        mProcess = Desk().StartProgram(path, {});
        // 600 ms of desktop time lets the program create its bar and file the units already
        // present.
        Desk().RunFor(600);
        auto* app = dynamic_cast<lcd::CGlimmerApp*>(Desk().Process(mProcess)->GetApp());
        // If either cast fails the result is nullptr, which each test asserts against.
        return app == nullptr ? nullptr : dynamic_cast<lcd::CGlimmerBar*>(app->m_pMainWnd);
    }

    static std::string Row(const lcd::CGlimmerBar& bar, int row)
    {
        std::string text;
        for (int c = 0; c < lcd::kRowCells; ++c) {
            // Cells are stored row by row, kRowCells per row.
            const auto unit = bar.mCells[size_t(row * lcd::kRowCells + c)];
            // Values of 0x80 and above become '?', so only ASCII compares as text.
            text += unit < 0x80 ? char(unit) : '?';
        }
        // Trailing spaces are cut. For an all-space row, find_last_not_of returns npos and npos +
        // 1 wraps to 0, which gives an empty string.
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }

    // A device-interface notification record for `path`, of `type`.
    static std::vector<uint8_t> Record(const std::string& path, DWORD type = DBT_DEVTYP_DEVICEINTERFACE)
    {
        // The struct already holds one char of dbcc_name, so adding path.size() leaves room for
        // the path and its terminator in the zero-filled buffer.
        std::vector<uint8_t> bytes(sizeof(DEV_BROADCAST_DEVICEINTERFACE) + path.size(), 0);
        auto* record = reinterpret_cast<DEV_BROADCAST_DEVICEINTERFACE*>(bytes.data());
        // dbcc_size covers the whole buffer, the path included.
        record->dbcc_size = DWORD(bytes.size());
        record->dbcc_devicetype = type;
        std::memcpy(record->dbcc_name, path.c_str(), path.size() + 1);
        return bytes;
    }

    void Notify(lcd::CGlimmerBar* bar, DWORD event, std::vector<uint8_t> record)
    {
        // The record buffer lives until Notify returns, after RunFor, so the pointer stays valid
        // while the bar handles it.
        Desk().Send(bar->m_hWnd, WM_DEVICECHANGE, event, reinterpret_cast<LPARAM>(record.data()));
        Desk().RunFor(200);
    }

    // Declared first: the units outlive the machine.
    sim::Unit mMainUnit{sim::MainUnitIdentity(wintest::kMainGuid)};
    sim::Unit mExpansionUnit{sim::ExpansionUnitIdentity(kExpansionGuid)};
    wintest::DriverMachine mDm;
    uint32_t mProcess = 0;
};

TEST_F(GlimmerOnTheMachine, FilesThePresentUnitsAndFollowsTheirRemovalInAnyLetterCase)
{
    ASSERT_NE(mDm.mMachine.PlugUnit(mMainUnit), nullptr);
    ASSERT_NE(mDm.mMachine.PlugUnit(mExpansionUnit), nullptr);
    // One simulated second lets the driver file both units before the program starts.
    mDm.mMachine.Clock().RunFor(sim::kCyclesPerSecond);
    lcd::CGlimmerBar* bar = Start();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(Row(*bar, 0), "Connected to Vexa");
    ASSERT_EQ(bar->mHandleMap.size(), 2u);
    EXPECT_NE(bar->mMainHandle, client::kNoHandle);

    // A foreign header type and an unknown path change nothing but the counters.
    const uint32_t changes = bar->mDeviceChangeCount;
    // With a header type of 3 instead of DBT_DEVTYP_DEVICEINTERFACE, even a filed path is ignored
    // and the change counter does not move.
    Notify(bar, DBT_DEVICEREMOVECOMPLETE, Record(bar->mHandleMap.front().devname, 3));
    EXPECT_EQ(bar->mDeviceChangeCount, changes);
    Notify(bar, DBT_DEVICEREMOVECOMPLETE, Record("\\\\?\\no#such#unit"));
    // An interface record with an unknown path is counted but leaves both entries filed.
    EXPECT_EQ(bar->mDeviceChangeCount, changes + 1);
    EXPECT_EQ(bar->mHandleMap.size(), 2u);

    // The main unit's path in upper case closes it.
    std::string path;
    for (const auto& entry : bar->mHandleMap) {
        if (entry.handle == bar->mMainHandle) {
            path = entry.devname;
        }
    }
    ASSERT_FALSE(path.empty());
    // Upper-casing the stored path shows that the match ignores letter case.
    std::transform(path.begin(), path.end(), path.begin(), [](unsigned char c) { return char(std::toupper(c)); });
    Notify(bar, DBT_DEVICEREMOVECOMPLETE, Record(path));
    EXPECT_EQ(bar->mHandleMap.size(), 1u);
    EXPECT_EQ(bar->mMainHandle, client::kNoHandle);
    EXPECT_EQ(Row(*bar, 0), "Disconnected from Vexa");
    // The expansion unit's entry remains, so a device is still present even though the main handle
    // is gone.
    EXPECT_TRUE(bar->mDevicePresent);
}

TEST_F(GlimmerOnTheMachine, ExpansionUnitsAloneShowNoConnectionAndAnArrivingMainUnitIsFiled)
{
    ASSERT_NE(mDm.mMachine.PlugUnit(mExpansionUnit), nullptr);
    mDm.mMachine.Clock().RunFor(sim::kCyclesPerSecond);
    lcd::CGlimmerBar* bar = Start();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(Row(*bar, 0), "Waiting for Vexa");
    ASSERT_NE(mDm.mMachine.PlugUnit(mMainUnit), nullptr);
    // The main unit is filed when it arrives, and the test waits up to 3000 ms for the row to
    // change.
    Desk().RunUntil([&] { return Row(*bar, 0) == "Connected to Vexa"; }, 3000);
    EXPECT_EQ(Row(*bar, 0), "Connected to Vexa");
    EXPECT_NE(bar->mMainHandle, client::kNoHandle);
}

TEST_F(GlimmerOnTheMachine, TheMainUnitsDisplayCellsReachTheBarAndUnpluggingDisconnects)
{
    ASSERT_NE(mDm.mMachine.PlugUnit(mMainUnit), nullptr);
    mDm.mMachine.Clock().RunFor(sim::kCyclesPerSecond);
    lcd::CGlimmerBar* bar = Start();
    ASSERT_NE(bar, nullptr);
    static uint16_t cells[lcd::kCells];
    const std::string line = "Host text on the surface";
    for (int i = 0; i < lcd::kCells; ++i) {
        // Cells past the text are spaces, except cell 55, which holds a value at or above 0x80.
        cells[i] = i < int(line.size()) ? uint16_t(line[size_t(i)]) : uint16_t(i == 55 ? 0xE9 : ' ');
    }
    windows::VexaDevice* device = mDm.Device(mMainUnit);
    ASSERT_NE(device, nullptr);
    device->OnDisplayChanged(cells);
    EXPECT_TRUE(Desk().RunUntil([&] { return Row(*bar, 0) == line; }, 1000));
    // Row would show that cell as '?', so the raw value is checked directly.
    EXPECT_EQ(bar->mCells[55], 0xE9);

    mDm.mMachine.UnplugUnit(mMainUnit);
    EXPECT_TRUE(Desk().RunUntil([&] { return Row(*bar, 0) == "Disconnected from Vexa"; }, 3000));
    // Unplugging the only unit empties the handle map.
    EXPECT_TRUE(bar->mHandleMap.empty());
}

} // namespace
