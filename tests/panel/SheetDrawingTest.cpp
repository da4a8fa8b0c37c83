// What the sheet and its pages draw, read from the drawing record as a
// person reads the picture: the tabs' labels, the notes' lines.
#include "tests/panel/PageFixture.h"

#include "platform/ui/Fonts.h"
#include "platform/ui/GdiTable.h"

#include <algorithm>
#include <functional>


using namespace paneltest;

namespace {

// Every test starts with one main unit and a running panel.
class SheetDrawingTest : public PageFixture {
protected:
    void SetUp() override
    {
        mUnits.AddUnit(protocol::kUnitKindMain);
        Start();
    }
    // The tab strip is the sheet's child with the AFX tab-control id.
    ui::HWND Tabs() const { return Item(Window(mId), mfc::AFX_IDC_TAB_CONTROL); }
    // The font the control draws with: its own, else the stock one.
    ui::LOGFONT FontOf(ui::HWND hwnd)
    {
        // A window with no font of its own draws with the stock DEFAULT_GUI_FONT, whose LOGFONT is
        // returned instead.
        ui::GdiTable& table = mDesktop.Gdi();
        const ui::GdiObject* font = table.Object(reinterpret_cast<ui::HGDIOBJ>(Find(hwnd)->font));
        return (font != nullptr ? font : table.Object(table.Stock(ui::DEFAULT_GUI_FONT)))->font;
    }
    // The window's last paint, its text records only.
    std::vector<ui::DrawRecord> TextsOf(ui::HWND hwnd) const
    {
        std::vector<ui::DrawRecord> texts;
        // Returns an empty list for a window that was never painted.
        if (const std::vector<ui::DrawRecord>* paint = mDesktop.LastPaint(hwnd)) {
            std::copy_if(paint->begin(), paint->end(), std::back_inserter(texts), [](const ui::DrawRecord& r) { return r.kind == "text"; });
        }
        return texts;
    }
    // rfind(prefix, 0) == 0 is a prefix test. The first matching child wins, and nullptr means
    // none matched.
    ui::HWND ChildWithText(ui::HWND parent, const std::string& prefix) const
    {
        for (const ui::Window* child : Find(parent)->children) {
            if (child->text.rfind(prefix, 0) == 0) {
                return child->handle;
            }
        }
        return nullptr;
    }
    ui::RECT ClientOf(ui::HWND hwnd) const
    {
        // Moves the client rectangle to the origin so it compares with the window's own drawing
        // coordinates.
        const ui::RECT client = mDesktop.ClientScreenRect(*Find(hwnd));
        return ui::RECT{0, 0, client.Width(), client.Height()};
    }
};

// Text records are matched to tabs by index, so the labels must be drawn in tab order.
TEST_F(SheetDrawingTest, EachTabsLabelIsDrawnWholeInsideTheRectangleThatTheControlReports)
{
    const ui::LOGFONT font = FontOf(Tabs());
    const std::vector<ui::DrawRecord> texts = TextsOf(Tabs());
    const char* const labels[] = {"Settings", "MIDI Programming", "Quick Start"};
    ASSERT_EQ(texts.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        ui::RECT tab;
        ASSERT_TRUE(mDesktop.Send(Tabs(), ui::TCM_GETITEMRECT, ui::WPARAM(i), reinterpret_cast<ui::LPARAM>(&tab)));
        const ui::DrawRecord& label = texts[size_t(i)];
        EXPECT_EQ(label.text, labels[i]);
        const ui::POINT at = label.points[0];
        const ui::SIZE size = ui::MeasureText(font, label.text);
        // The label must start inside its tab and end within the right edge. Its bottom may pass
        // the tab's bottom by one pixel.
        EXPECT_TRUE(tab.Contains(at) && at.x + size.cx <= tab.right && at.y + size.cy <= tab.bottom + 1)
            << labels[i] << " at " << at.x << "," << at.y << " (" << size.cx << " x " << size.cy << ") in " << tab.left << ","
            << tab.top << "-" << tab.right << "," << tab.bottom;
    }
}

TEST_F(SheetDrawingTest, AClickInsideTheSecondTabsRectangleChoosesTheMidiPage)
{
    ui::RECT second;
    ASSERT_TRUE(mDesktop.Send(Tabs(), ui::TCM_GETITEMRECT, 1, reinterpret_cast<ui::LPARAM>(&second)));
    // Near its right end, past where a tab of a fixed width would have ended.
    EXPECT_EQ(mInput.ClickAt(Tabs(), ui::POINT{second.right - 3, (second.top + second.bottom) / 2}), "");
    // Lets the selection change and the page switch run before checking.
    mDesktop.Settle();
    EXPECT_EQ(mDesktop.Send(Tabs(), ui::TCM_GETCURSEL, 0, 0), 1);
    EXPECT_TRUE(Shown(TheSheet().mMidiPage.m_hWnd));
}

TEST_F(SheetDrawingTest, TheQuickStartNoteWrapsIntoLinesThatFitAndHoldTheWholeText)
{
    // Choosing tab 2 creates the Quick Start page's window.
    ChooseTab(2);
    const ui::HWND page = TheSheet().mQuickStartPage.m_hWnd;
    const ui::HWND note = ChildWithText(page, "If all of the channels");
    ASSERT_NE(note, nullptr);
    const ui::LOGFONT font = FontOf(note);
    const std::vector<ui::DrawRecord> lines = TextsOf(note);
    // More than one line proves the note wrapped.
    ASSERT_GT(lines.size(), 1u);
    std::string joined;
    for (const ui::DrawRecord& line : lines) {
        EXPECT_LE(ui::MeasureText(font, line.text).cx, ClientOf(note).right) << line.text;
        EXPECT_LE(line.points[0].y + ui::MeasureText(font, line.text).cy, ClientOf(note).bottom) << line.text;
        // Joining the lines with single spaces must give back the whole text, so each break falls
        // at a space and drops only that space.
        joined += (joined.empty() ? "" : " ") + line.text;
    }
    EXPECT_EQ(joined, Find(note)->text);
}

TEST_F(SheetDrawingTest, AOneLineStaticDrawsItsTextOnceAtItsTopLeft)
{
    const ui::HWND label = ChildWithText(TheSheet().mSettingsPage.m_hWnd, "Sample Rate");
    ASSERT_NE(label, nullptr);
    const std::vector<ui::DrawRecord> texts = TextsOf(label);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0].text, "Sample Rate");
    const ui::RECT client = ClientOf(label);
    // The drawing rectangle spans from the client's top-left (0, 0) to its bottom-right.
    EXPECT_EQ(texts[0].points, (std::vector<ui::POINT>{ui::POINT{0, 0}, ui::POINT{client.right, client.bottom}}));
}

TEST_F(SheetDrawingTest, TheDropListsUpDownAndSliderOfTheSettingsPageDrawTheirButtonArrowsAndTicks)
{
    const panel::MainSettings& page = TheSheet().mSettingsPage;
    // Counts a window's line records that pass a filter; a window never painted gives 0.
    const auto lines = [&](ui::HWND hwnd, const std::function<bool(const ui::DrawRecord&)>& where) {
        const std::vector<ui::DrawRecord>* paint = mDesktop.LastPaint(hwnd);
        return paint == nullptr ? 0 : std::count_if(paint->begin(), paint->end(), [&](const ui::DrawRecord& r) {
            return r.kind == "line" && where(r);
        });
    };
    const ui::HWND rate = Control(page, panel::kIdcRateList);
    // The last 16 pixels of the drop list's width are taken as its button.
    const ui::LONG button = ClientOf(rate).right - 16;
    EXPECT_GT(lines(rate, [&](const ui::DrawRecord& r) { return r.points[0].x >= button && r.points[1].x >= button; }), 0)
        << "the drop button's arrow";
    const ui::HWND spin = Control(page, panel::kIdcThresholdSpin);
    // Lines starting above half belong to the up arrow, the rest to the down arrow.
    const ui::LONG half = ClientOf(spin).bottom / 2;
    EXPECT_GT(lines(spin, [&](const ui::DrawRecord& r) { return r.points[0].y < half; }), 0) << "the up arrow";
    EXPECT_GT(lines(spin, [&](const ui::DrawRecord& r) { return r.points[0].y >= half; }), 0) << "the down arrow";
    const ui::HWND slider = Control(page, panel::kIdcLatencySlider);
    // A vertical line has end points with equal x. Seven are expected, one for each slider
    // position 0 to 6.
    EXPECT_EQ(lines(slider, [](const ui::DrawRecord& r) { return r.points[0].x == r.points[1].x; }), 7) << "a tick per position";
}

} // namespace
