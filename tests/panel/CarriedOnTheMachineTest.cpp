// The carried routing page on the machine: a choice in a list reaches the
// unit, and the indicator the driver then reports selects the line drawn.
#include "tests/panel/CarriedPagesFixture.h"
#include "tests/windows/driver/DriverMachine.h"

#include "platform/ui/UserInput.h"
#include "sim/Unit.h"

namespace {

using wintest::kSettle;
// Only lines drawn with this pen count as the route in the paint check below.
constexpr ui::COLORREF kBlue = ui::RGB(0, 128, 255);

class CarriedOnTheMachine : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The unit is plugged in and the machine clock run for kSettle before the program is
        // installed and started.
        ASSERT_NE(mDm.mMachine.PlugUnit(mMainUnit), nullptr);
        mDm.mMachine.Clock().RunFor(kSettle);
        const std::string path = mDm.mMachine.InstallProgram(
            "Requesting.exe", ui::Program{"Requesting", [] { return std::make_unique<paneltest::RequestingApp>(); }, &panel::CarryingResources()});
        mId = Desk().StartProgram(path, {});
        Desk().Settle();
        // mSheet is set inside InitInstance just before DoModal and cleared after it returns, so a
        // non-null value here means the modal sheet is up.
        Desk().RunFor(1000);
        ASSERT_NE(App().mSheet, nullptr);
    }
    void TearDown() override
    {
        // Ending the process only when it still runs avoids ending an id that has already exited.
        if (Desk().Running(mId)) {
            Desk().EndProcess(mId);
            Desk().Settle();
        }
    }
    ui::Desktop& Desk() { return mDm.mMachine.Desktop(); }
    paneltest::RequestingApp& App() { return *static_cast<paneltest::RequestingApp*>(Desk().Process(mId)->GetApp()); }
    // Searches only the direct children of parent and returns the first with a matching control
    // id, or nullptr when none matches.
    ui::HWND Item(ui::HWND parent, int id)
    {
        for (ui::Window* child : Desk().Find(parent)->children) {
            if (child->controlId == id) {
                return child->handle;
            }
        }
        return nullptr;
    }

    // Declared before mDm, so it is constructed first; SetUp plugs it into mDm's machine.
    sim::Unit mMainUnit{sim::MainUnitIdentity(wintest::kMainGuid)};
    wintest::DriverMachine mDm;
    uint32_t mId = 0;
};

TEST_F(CarriedOnTheMachine, AnEntryOfTheRoutingListSetsTheIndicatorWhoseLineThePageDraws)
{
    panel::CMyPropertySheet& sheet = *App().mSheet;
    // The routing page is the first and only carried page that RequestingApp puts in SheetExtras.
    auto& page = *static_cast<panel::RoutingPage*>(sheet.mCarriedPages.at(0).get());
    ui::UserInput input{Desk()};
    // Tab 3 is the first carried page, which follows the sheet's own three pages.
    ASSERT_EQ(input.Choose(Item(sheet.m_hWnd, mfc::AFX_IDC_TAB_CONTROL), 3), "");
    ASSERT_EQ(input.Choose(Item(page.m_hWnd, panel::kIdcRouteList48), 2), "");
    // Two poll periods give the choice time to reach the unit and the unit's reply time to come
    // back to the sheet and the page.
    Desk().RunFor(2 * panel::kPollMilliseconds);
    EXPECT_EQ(sheet.mReportedSettings.mParameter48, 3u);
    EXPECT_EQ(sheet.mReportedStatus.mIndicator52, 3);
    EXPECT_EQ(page.mRoute52, 3);

    const std::vector<ui::DrawRecord>* paint = Desk().LastPaint(page.m_hWnd);
    ASSERT_NE(paint, nullptr);
    std::vector<std::pair<ui::POINT, ui::POINT>> blue;
    for (const ui::DrawRecord& record : *paint) {
        if (record.kind == "line" && record.penColour == kBlue) {
            blue.emplace_back(record.points[0], record.points[1]);
        }
    }
    const ui::POINT p5 = page.mAnchors[4];
    const ui::POINT p11 = page.mAnchors[10];
    // The bend lies 10% of the way from anchor 0 to anchor 5 along x, using integer division: with
    // x values 100 and 300 it is 100 + 200 * 10 / 100 = 120.
    const ui::LONG bend = page.mAnchors[0].x + (page.mAnchors[5].x - page.mAnchors[0].x) * 10 / 100;
    // Only the first and third of the five segments are checked: p5 runs across to the bend, and
    // the bend runs at p11's height to p11.
    ASSERT_EQ(blue.size(), 5u);
    EXPECT_EQ(blue[0], (std::pair{p5, ui::POINT{bend, p5.y}}));
    EXPECT_EQ(blue[2], (std::pair{ui::POINT{bend, p11.y}, p11}));
}

} // namespace
