// The routing page carried by a sheet: its template, the lists' values,
// the connections and the diagram's paint.
#include "tests/panel/CarriedPagesFixture.h"
#include "tests/panel/CarryingSheet.h"

#include "panel/Brio.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/Painting.h"
#include "platform/ui/User.h"

using namespace paneltest;

namespace {

constexpr int kRoutingTab = 3;
constexpr ui::COLORREF kBlue = ui::RGB(0, 128, 255);

class RoutingPageTest : public CarriedPagesFixture {
protected:
    // Starts the carrying sheet, opens the routing tab through its tab control and settles; the
    // page must be active before any test runs.
    void SetUp() override
    {
        StartCarrying();
        ASSERT_EQ(mInput.Choose(mDesktop.Find(Carrying().GetTabControl()->m_hWnd)->handle, kRoutingTab), "");
        mDesktop.Settle();
        ASSERT_TRUE(Page().mActive);
    }
    panel::RoutingPage& Page() { return Routing(); }
    ui::HWND Control(int id) { return Item(Page().m_hWnd, id); }
    // Anchors are numbered from 1: Anchor(1) is mAnchors[0].
    ui::POINT Anchor(int n) { return Page().mAnchors[n - 1]; }
    // The page's lines drawn after the background's last paint.
    std::vector<ui::DrawRecord> LinesOverBackground()
    {
        const std::vector<ui::DrawRecord>* log = mDesktop.PictureLog(Carrying().m_hWnd);
        std::vector<ui::DrawRecord> lines;
        if (log == nullptr) {
            return lines;
        }
        const ui::HWND background = Control(panel::kIdcRouteBackground);
        size_t start = log->size();
        for (size_t i = 0; i < log->size(); ++i) {
            if ((*log)[i].window == background) {
                start = i;
            }
        }
        for (size_t i = start; i < log->size(); ++i) {
            if ((*log)[i].window == Page().m_hWnd && (*log)[i].kind == "line") {
                lines.push_back((*log)[i]);
            }
        }
        return lines;
    }
    // The change and RefreshIfActive run together on the UI thread, and Settle then lets the
    // resulting paint happen before the log is read.
    void Repaint(std::function<void()> set)
    {
        OnUiThread([&] {
            set();
            Page().RefreshIfActive();
        });
        mDesktop.Settle();
    }
};

// Each line record contributes its first two points as one segment; other kinds of record are
// skipped.
std::vector<std::pair<ui::POINT, ui::POINT>> Segments(const std::vector<ui::DrawRecord>& records)
{
    std::vector<std::pair<ui::POINT, ui::POINT>> segments;
    for (const ui::DrawRecord& record : records) {
        if (record.kind == "line") {
            segments.emplace_back(record.points[0], record.points[1]);
        }
    }
    return segments;
}

using Path = std::vector<std::pair<ui::POINT, ui::POINT>>;

TEST(RoutingPageTemplate, PassesTheCheckerWithTheListsEntries)
{
    ui::ResourceModule module;
    panel::AddRoutingPageResources(module);
    const ui::DialogTemplate& page = module.dialogs.at(panel::kDialogRouting);
    EXPECT_EQ(ui::CheckDialogTemplate(page), std::vector<std::string>{});
    EXPECT_EQ(page.initData.at(panel::kIdcRouteCoaxList), (std::vector<std::string>{"SPDIF 1:2", "Duplicate of ANLG 1:2"}));
    EXPECT_EQ(page.initData.at(panel::kIdcRouteList48).size(), 3u);
    EXPECT_EQ(page.initData.at(panel::kIdcRouteList56).size(), 2u);
    EXPECT_GT(module.bitmaps.at(panel::kBitmapRouting).width, 0);
}

// Rows run in order, each choice starting from the entry the previous row left; no row picks the
// entry already shown, since that sends nothing.
TEST_F(RoutingPageTest, EachEntrySendsItsValueThenPolls)
{
    const struct {
        int list;
        int entry;
        uint32_t parameter;
        uint32_t value;
    } rows[] = {
        // Each list shows entry 0 at first; a choice of the entry shown is none.
        {panel::kIdcRouteCoaxList, 1, 52, 2}, {panel::kIdcRouteCoaxList, 0, 52, 1}, {panel::kIdcRouteList48, 1, 48, 4},
        {panel::kIdcRouteList48, 2, 48, 3},   {panel::kIdcRouteList48, 0, 48, 1},   {panel::kIdcRouteList56, 1, 56, 2},
        {panel::kIdcRouteList56, 0, 56, 1},
    };
    for (const auto& row : rows) {
        mUnits.ClearRequests();
        // Each choice sends exactly one parameter change, and the set command is followed by a
        // change-count poll.
        ASSERT_EQ(mInput.Choose(Control(row.list), row.entry), "") << row.list;
        mDesktop.Settle();
        EXPECT_EQ(ParametersSet(), (std::vector<std::pair<uint32_t, uint32_t>>{{row.parameter, row.value}})) << row.list;
        const std::vector<uint32_t> commands = Commands(mMain);
        ASSERT_GE(commands.size(), 2u);
        EXPECT_EQ(commands[0], protocol::CmdSetParameter);
        EXPECT_EQ(commands[1], protocol::CmdGetChangeCount) << row.list << " " << row.entry;
    }
}

// The selection is cleared to -1 and CBN_SELCHANGE is sent by hand, since a user choice cannot
// select nothing; only the poll should follow.
TEST_F(RoutingPageTest, NoSelectionInTheCoaxOrParameter56ListSendsNothingAndPolls)
{
    for (int list : {panel::kIdcRouteCoaxList, panel::kIdcRouteList56}) {
        mUnits.ClearRequests();
        const ui::HWND control = Control(list);
        mDesktop.Send(control, ui::CB_SETCURSEL, ui::WPARAM(intptr_t(-1)), 0);
        mDesktop.Send(Page().m_hWnd, ui::WM_COMMAND, ui::MAKEWPARAM(ui::WORD(list), ui::CBN_SELCHANGE),
                      reinterpret_cast<ui::LPARAM>(control));
        mDesktop.Settle();
        EXPECT_EQ(ParametersSet(), (std::vector<std::pair<uint32_t, uint32_t>>{})) << list;
        EXPECT_EQ(Commands(mMain), std::vector<uint32_t>{protocol::CmdGetChangeCount}) << list;
    }
}

// The bend's x is measured from Anchor(1) across to Anchor(6) by percent, whatever the endpoints;
// integer division truncates, so a span of 250 at 33 percent gives 8250 / 100 = 82.
TEST_F(RoutingPageTest, AConnectionOnOneRowIsOneSegmentAndOtherwiseBendsWithAnArrowhead)
{
    const ui::POINT p1 = Anchor(1);
    const ui::POINT p6 = Anchor(6);
    const ui::POINT from{p1.x, 100};
    const ui::POINT right{p6.x, 140};
    const ui::POINT left{p1.x + 10, 60};
    const ui::LONG bend30 = p1.x + (p6.x - p1.x) * 30 / 100;
    const ui::LONG bend33 = p1.x + (p6.x - p1.x) * 33 / 100;
    const struct {
        const char* what;
        ui::POINT from;
        ui::POINT to;
        int percent;
        Path path;
    } rows[] = {
        {"one row", from, ui::POINT{p6.x, 100}, 50, {{from, ui::POINT{p6.x, 100}}}},
        {"left to right", from, right, 30,
         {{from, {bend30, 100}}, {{bend30, 100}, {bend30, 140}}, {{bend30, 140}, right}, {right, {right.x - 8, 132}},
          {right, {right.x - 8, 148}}}},
        {"right to left, truncated", right, left, 33,
         {{right, {bend33, 140}}, {{bend33, 140}, {bend33, 60}}, {{bend33, 60}, left}, {left, {left.x + 8, 68}},
          {left, {left.x + 8, 52}}}},
    };
    for (const auto& row : rows) {
        Path drawn;
        // A memory DC created on the UI thread collects the records; they are read before the DC
        // is deleted.
        OnUiThread([&] {
            const ui::HDC memory = ui::CreateCompatibleDC(nullptr);
            mfc::CDC dc;
            dc.m_hDC = memory;
            Page().DrawConnection(&dc, row.from, row.to, row.percent);
            drawn = Segments(*ui::DrawRecordsOf(memory));
            ui::DeleteDC(memory);
        });
        EXPECT_EQ(drawn, row.path) << row.what;
    }
}

TEST_F(RoutingPageTest, TheDiagramDrawsOverTheBackgroundOnlyWhatTheIndicatorsSelect)
{
    // With mRoute52 at 0 no line is drawn over the background.
    Repaint([this] { Page().mRoute52 = 0; });
    EXPECT_TRUE(LinesOverBackground().empty());

    // The GDI object count is taken before the repaint and must be the same after it, so the pens
    // made for the lines do not accumulate.
    const size_t objects = mDesktop.GdiObjects(mId);
    Repaint([this] { Page().mRoute52 = 6; });
    const ui::POINT p2 = Anchor(2);
    const ui::POINT p11 = Anchor(11);
    // The 6 connection bends 7 percent of the way from Anchor(1) to Anchor(6), and runs from
    // Anchor(2) to Anchor(11).
    const ui::LONG bend = Anchor(1).x + (Anchor(6).x - Anchor(1).x) * 7 / 100;
    const std::vector<ui::DrawRecord> lines = LinesOverBackground();
    EXPECT_EQ(Segments(lines), (Path{{p2, {bend, p2.y}},
                                     {{bend, p2.y}, {bend, p11.y}},
                                     {{bend, p11.y}, p11},
                                     {p11, {p11.x - 8, p11.y - 8}},
                                     {p11, {p11.x - 8, p11.y + 8}}}));
    for (const ui::DrawRecord& line : lines) {
        EXPECT_EQ(line.penColour, kBlue);
        EXPECT_EQ(line.penWidth, 4);
        EXPECT_TRUE(line.squareCaps);
    }
    EXPECT_EQ(mDesktop.GdiObjects(mId), objects);
}

// The lines' pens are 4 pixels wide with square caps: an arrowhead's tip
// reaches 2 pixels past its anchor.
TEST_F(RoutingPageTest, TheOutputsNamesStandClearOfTheArrowheads)
{
    const struct {
        const char* name;
        int anchor;
    } outputs[] = {{"Headphones", 6}, {"Monitor Out", 7}};
    // The label is found by its text, the last matching child winning; it must start more than 2
    // pixels right of the tip and span the tip's row.
    for (const auto& output : outputs) {
        const ui::Window* label = nullptr;
        for (const ui::Window* child : mDesktop.Find(Page().m_hWnd)->children) {
            label = child->text == output.name ? child : label;
        }
        ASSERT_NE(label, nullptr) << output.name;
        const ui::POINT tip = Anchor(output.anchor);
        EXPECT_GT(label->rect.left, tip.x + 2) << output.name;
        EXPECT_LE(label->rect.top, tip.y) << output.name;
        EXPECT_GT(label->rect.bottom, tip.y) << output.name;
    }
}

TEST_F(RoutingPageTest, TheListsFollowThePresenceAndTheLabelsUseTheLabelFont)
{
    // Telling the page no device is present disables all three lists.
    OnUiThread([this] { Page().OnDevicePresent(false); });
    for (int list : {panel::kIdcRouteList56, panel::kIdcRouteCoaxList, panel::kIdcRouteList48}) {
        EXPECT_FALSE(mDesktop.Find(Control(list))->Enabled()) << list;
    }
    ui::LOGFONT font;
    OnUiThread([&] { Page().mLabelFont.GetObject(sizeof font, &font); });
    EXPECT_STREQ(font.lfFaceName, "Arial");
    EXPECT_EQ(font.lfHeight, 15);
    EXPECT_EQ(font.lfWeight, 600);
    // The diagram label's WM_GETFONT must return the page's own label font handle.
    const ui::HFONT shown = ui::HFONT(mDesktop.Send(Control(panel::kIdcRouteLabelDiagram), ui::WM_GETFONT, 0, 0));
    EXPECT_EQ(shown, ui::HFONT(Page().mLabelFont));
}


TEST_F(RoutingPageTest, TheUnitsIndicatorsReachTheDiagramAndTheCoaxListKeepsItsMapping)
{
    // The four indicators are set in the unit's status, and Bump plus Tick make the panel read
    // them.
    protocol::StatusBlock& status = mUnits.Unit(mMain).mStatus;
    status.mIndicator52 = 3;
    status.mIndicator53 = 5;
    status.mIndicator54 = 4;
    status.mIndicator55 = 1;
    Bump(mMain);
    Tick();
    EXPECT_EQ(Page().mRoute52, 3);
    EXPECT_EQ(Page().mRoute53, 5);
    EXPECT_EQ(Page().mRoute54, 4);
    EXPECT_EQ(Page().mRoute55, 1);
    // The settings page's coax selection follows the same indicator 54 value, so both pages stay
    // consistent.
    EXPECT_EQ(Carrying().mSettingsPage.mCoaxSelection, 1);
    // Blue from P5 to P11, yellow from P10 to P6, red from P3 to P9.
    std::vector<ui::COLORREF> colours;
    std::vector<ui::POINT> starts;
    // A new colour starts a new connection, and its first line's start point is recorded; the
    // result lists connections in the order they are drawn.
    for (const ui::DrawRecord& line : LinesOverBackground()) {
        if (colours.empty() || colours.back() != line.penColour) {
            colours.push_back(line.penColour);
            starts.push_back(line.points[0]);
        }
    }
    EXPECT_EQ(colours, (std::vector<ui::COLORREF>{ui::RGB(255, 255, 0), ui::RGB(255, 0, 0), kBlue}));
    EXPECT_EQ(starts, (std::vector<ui::POINT>{Anchor(10), Anchor(3), Anchor(5)}));
}


// A program built with the carrying resources gets a Brio page and a routing page added after the
// sheet's three own pages, at indices 3 and 4.
TEST_F(PanelFixture, ASheetCarryingBrioAndRoutingHasThemAfterQuickStartBothToldOfTheUnit)
{
    mUnits.AddUnit(protocol::kUnitKindMain);
    const std::string path = std::string(win32::MachineFiles::kSystemFolder) + "\\BrioRouting.exe";
    mFiles.Write(path, ui::Desktop::ProgramFileContents("BrioRouting"));
    mDesktop.RegisterProgram(CarryingProgram("BrioRouting", &panel::CarryingResources(), [] {
        panel::SheetExtras extras;
        extras.pages.push_back(std::make_unique<panel::Brio>());
        extras.pages.push_back(std::make_unique<panel::RoutingPage>());
        return extras;
    }));
    const uint32_t id = mDesktop.StartProgram(path, {});
    mDesktop.Settle();
    Tick();
    // The carrying program's app is a CarryingApp, so the static cast reaches its sheet.
    panel::CMyPropertySheet& sheet = *static_cast<CarryingApp*>(mDesktop.Process(id)->GetApp())->mSheet;
    ASSERT_EQ(sheet.GetPageCount(), 5);
    EXPECT_EQ(mDesktop.Send(Item(sheet.m_hWnd, mfc::AFX_IDC_TAB_CONTROL), ui::TCM_GETITEMCOUNT, 0, 0), 5);
    auto* brio = dynamic_cast<panel::Brio*>(sheet.GetPage(3));
    auto* routing = dynamic_cast<panel::RoutingPage*>(sheet.GetPage(4));
    ASSERT_NE(brio, nullptr);
    ASSERT_NE(routing, nullptr);
    // Both extra pages learned of the main unit after the first tick, even though neither was ever
    // opened.
    EXPECT_TRUE(brio->mUnitPresent);
    EXPECT_TRUE(routing->mUnitPresent);
    EXPECT_EQ(sheet.mMixer, nullptr);
}

} // namespace
