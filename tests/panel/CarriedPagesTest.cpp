// The sheet with the pages and windows the panel does not construct by
// default: the panel's own sheet carries none; a sheet given pages adds them
// after Quick Start and tells them of the units at the tick.
#include "tests/panel/CarryingSheet.h"
#include "tests/panel/PanelFixture.h"

#include "panel/PanelResources.h"
#include "platform/mfc/PropertySheet.h"

using namespace paneltest;

namespace {

// The two test pages use dialog ids 400 and 401, and a page's m_nIDHelp comes out equal to its
// template id.
constexpr ui::UINT kFirstTestPage = 400;

class RecordingPage : public panel::CMyPropertyPage {
public:
    explicit RecordingPage(ui::UINT templateId) : CMyPropertyPage(templateId) {}
    void OnDevicePresent(bool present) override { mPresent.push_back(present); }
    std::vector<bool> mPresent;
};

class CarriedPagesTest : public PanelFixture {
protected:
    CarriedPagesTest()
    {
        // Copies the panel's resources and adds two empty pages cloned from the Quick Start
        // template. Their controls are removed and they are captioned "Page 400" and "Page 401".
        mResources = panel::PanelResources();
        mResources.name = "Carrying";
        for (ui::UINT id : {kFirstTestPage, kFirstTestPage + 1}) {
            ui::DialogTemplate page = mResources.dialogs.at(panel::kDialogQuickStart);
            page.items.clear();
            page.caption = "Page " + std::to_string(id);
            mResources.dialogs[id] = page;
        }
    }
    uint32_t StartCarrying(std::function<panel::SheetExtras()> extras)
    {
        const std::string path = std::string(win32::MachineFiles::kSystemFolder) + "\\Carrying.exe";
        mFiles.Write(path, ui::Desktop::ProgramFileContents("Carrying"));
        // The extras factory is kept by CarryingProgram and is called in InitInstance, so each
        // start builds fresh pages.
        mDesktop.RegisterProgram(CarryingProgram("Carrying", &mResources, std::move(extras)));
        const uint32_t id = mDesktop.StartProgram(path, {});
        mDesktop.Settle();
        return id;
    }
    panel::CMyPropertySheet* CarryingSheet(uint32_t id) const
    {
        auto* app = dynamic_cast<CarryingApp*>(mDesktop.Process(id)->GetApp());
        // The dynamic_cast yields null when the process's app is not a CarryingApp, and null is
        // then returned.
        return app == nullptr ? nullptr : app->mSheet;
    }
    int Tabs(panel::CMyPropertySheet& sheet)
    {
        // Counts the tabs the tab control actually holds, which can differ from the sheet's page
        // list.
        return int(mDesktop.Send(Item(sheet.m_hWnd, mfc::AFX_IDC_TAB_CONTROL), ui::TCM_GETITEMCOUNT, 0, 0));
    }

    ui::ResourceModule mResources;
};

TEST_F(CarriedPagesTest, ThePanelsSheetHasItsThreePages)
{
    mUnits.AddUnit(protocol::kUnitKindMain);
    const uint32_t id = StartPanel();
    panel::CMyPropertySheet& sheet = *Sheet(id);
    EXPECT_EQ(sheet.GetPageCount(), 3);
    EXPECT_EQ(Tabs(sheet), 3);
    // StartPanel gives the panel's own sheet, which carries no extra pages.
    EXPECT_TRUE(sheet.mCarriedPages.empty());
}

TEST_F(CarriedPagesTest, CarriedPagesFollowQuickStartInTheirOrderAndLearnOfTheUnitsAtTheTick)
{
    mUnits.AddUnit(protocol::kUnitKindMain);
    const uint32_t id = StartCarrying([] {
        panel::SheetExtras extras;
        extras.pages.push_back(std::make_unique<RecordingPage>(kFirstTestPage));
        extras.pages.push_back(std::make_unique<RecordingPage>(kFirstTestPage + 1));
        return extras;
    });
    panel::CMyPropertySheet& sheet = *CarryingSheet(id);
    // The sheet's own three pages plus the two carried pages make five. The carried pages follow
    // Quick Start at index 2, in the order they were pushed.
    ASSERT_EQ(sheet.GetPageCount(), 5);
    EXPECT_EQ(Tabs(sheet), 5);
    EXPECT_EQ(sheet.GetPage(2), &sheet.mQuickStartPage);
    auto* first = static_cast<RecordingPage*>(sheet.GetPage(3));
    auto* second = static_cast<RecordingPage*>(sheet.GetPage(4));
    EXPECT_EQ(first, sheet.mCarriedPages[0].get());
    EXPECT_EQ(second, sheet.mCarriedPages[1].get());
    EXPECT_EQ(first->m_nIDHelp, kFirstTestPage);
    // Before the first Tick, no page has been told whether a unit is present; each tick adds one
    // entry.
    EXPECT_TRUE(first->mPresent.empty());
    Tick();
    EXPECT_EQ(first->mPresent, std::vector<bool>{true});
    EXPECT_EQ(second->mPresent, std::vector<bool>{true});
    // A carried page opens like the three.
    ASSERT_EQ(mInput.Choose(Item(sheet.m_hWnd, mfc::AFX_IDC_TAB_CONTROL), 4), "");
    EXPECT_NE(second->m_hWnd, nullptr);
    EXPECT_TRUE(second->mActive);
}

} // namespace
