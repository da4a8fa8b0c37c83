// The Brio page on a sheet that carries it, on the machine with the bus
// driver loaded on a main and two expansion units: moved down, the rows
// follow the driver's new order, and the names sent next stay with their
// units.
#include "tests/panel/CarryingSheet.h"
#include "tests/windows/driver/DriverMachine.h"

#include "busdriver/windows/TarroDeviceInterface.h"
#include "client/TarroWinDriverInterface.h"
#include "panel/Brio.h"
#include "panel/CarriedResources.h"
#include "platform/mfc/PropertySheet.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/UserInput.h"
#include "platform/win32/UserProcess.h"
#include "sim/Unit.h"

#include <gtest/gtest.h>

namespace {

using wintest::kSettle;
using paneltest::kBrioTab;

class BrioOnTheMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Each unit gets kSettle of clock time after plugging, before the next one is plugged.
        for (sim::Unit* unit : {&mMainUnit, &mFirstExpansion, &mSecondExpansion}) {
            ASSERT_NE(mDm.mMachine.PlugUnit(*unit), nullptr);
            mDm.mMachine.Clock().RunFor(kSettle);
        }
        const std::string path = mDm.mMachine.InstallProgram(
            "Carrying.exe", paneltest::CarryingProgram("Carrying", &panel::CarryingResources(), [] {
                panel::SheetExtras extras;
                extras.pages.push_back(std::make_unique<panel::Brio>());
                return extras;
            }));
        mId = Desk().StartProgram(path, {});
        // After settling, a further 1000 ms lets the sheet and its pages come up before the app is
        // read.
        Desk().Settle();
        Desk().RunFor(1000);
        auto* app = dynamic_cast<paneltest::CarryingApp*>(Desk().Process(mId)->GetApp());
        ASSERT_NE(app, nullptr);
        mSheet = app->mSheet;
        mPage = dynamic_cast<panel::Brio*>(mSheet->GetPage(kBrioTab));
        ASSERT_NE(mPage, nullptr);
        // Choose returns an empty string on success, and the Brio page becomes active.
        ASSERT_EQ(mInput.Choose(Item(mSheet->m_hWnd, mfc::AFX_IDC_TAB_CONTROL), kBrioTab), "");
    }
    void TearDown() override
    {
        if (Desk().Running(mId)) {
            // Ending the process here, before mDm is destroyed, closes its handles while the
            // driver is still loaded.
            Desk().EndProcess(mId);
            Desk().Settle();
        }
    }
    ui::Desktop& Desk() { return mDm.mMachine.Desktop(); }
    ui::HWND Item(ui::HWND parent, intptr_t id)
    {
        // Returns the first direct child with that control id, or nullptr if there is none.
        for (ui::Window* child : Desk().Find(parent)->children) {
            if (child->controlId == id) {
                return child->handle;
            }
        }
        return nullptr;
    }
    // The name edits have consecutive ids starting at kIdcFirstBrioName.
    ui::HWND Row(int row) { return Item(mPage->m_hWnd, panel::kIdcFirstBrioName + row); }
    // The expansion-unit list as the driver holds it, read by another process.
    protocol::BrioList DriversList()
    {
        protocol::BrioList list{};
        // A separate user process opens the driver's interface, so the list comes from the driver
        // and not from the page.
        win32::UserProcess process(mDm.mMachine.Kernel());
        client::TarroWinDriverInterface reader;
        EXPECT_TRUE(process.Run([&] {
            reader.EnumerateDeviceInterfaces(windows::GUID_TarroDeviceInterface);
            // A failed read makes the EXPECT fail and returns the zeroed list.
            return reader.ReadBrioList(reader.mMainHandle, &list) == client::kResultOk;
        }));
        process.Exit();
        return list;
    }

    // Declared first: the units outlive the machine.
    sim::Unit mMainUnit{sim::MainUnitIdentity(wintest::kMainGuid)};
    sim::Unit mFirstExpansion{sim::ExpansionUnitIdentity(0x0001F2010000002Aull)};
    sim::Unit mSecondExpansion{sim::ExpansionUnitIdentity(0x0001F2010000002Bull)};
    wintest::DriverMachine mDm;
    ui::UserInput mInput{mDm.mMachine.Desktop()};
    uint32_t mId = 0;
    panel::CMyPropertySheet* mSheet = nullptr;
    panel::Brio* mPage = nullptr;
};

TEST_F(BrioOnTheMachine, MovedDownTheRowsFollowTheDriverAndEachUnitKeepsItsName)
{
    const protocol::BrioList before = DriversList();
    // The names are read from the driver rather than fixed, and the second record must hold a
    // unit.
    const std::string a = before.mRecords[0].mName;
    const std::string b = before.mRecords[1].mName;
    ASSERT_NE(before.mRecords[1].mSerial, 0u);
    EXPECT_EQ(Desk().Find(Row(0))->text, a);
    EXPECT_EQ(Desk().Find(Row(1))->text, b);

    ASSERT_EQ(mInput.Click(Row(0)), "");
    // Move down on the focused row 0 swaps the first two records.
    ASSERT_EQ(mInput.Click(Item(mPage->m_hWnd, panel::kIdcBrioMoveDown)), "");
    EXPECT_EQ(Desk().Find(Row(0))->text, b);
    EXPECT_EQ(Desk().Find(Row(1))->text, a);

    // A change typed into the row that now holds B, then the names sent.
    ASSERT_EQ(mInput.Click(Row(0)), "");
    // The '!' typed into the row that now holds B is appended to its name, as the driver later
    // shows.
    mInput.Type("!");
    ASSERT_EQ(mInput.Click(Item(mPage->m_hWnd, panel::kIdcBrioUpdateNames)), "");
    const protocol::BrioList after = DriversList();
    // The serials swapped places, and the changed name stayed with B's serial.
    EXPECT_EQ(after.mRecords[0].mSerial, before.mRecords[1].mSerial);
    EXPECT_EQ(std::string(after.mRecords[0].mName), b + "!");
    EXPECT_EQ(after.mRecords[1].mSerial, before.mRecords[0].mSerial);
    EXPECT_EQ(std::string(after.mRecords[1].mName), a);
}

} // namespace
