// The Settings page: each user action's command, the threshold spin, the
// controls enabled by the units present, and the logo.
#include "tests/panel/PageFixture.h"
#include "tests/support/CaseName.h"

#include "platform/ui/Gdi.h"
#include "platform/ui/MessageBox.h"

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>

using namespace paneltest;

namespace {

// Fixture for the Settings page. Start and the desktop, unit and input simulators come from
// PageFixture, and mMain holds the index of the single main unit so tests can reach its settings
// block.
class SettingsPageTest : public PageFixture {
protected:
    // Adds one main unit and starts the panel, returning Start's result. The latency of 1 is set
    // before Start. SheetTest's table maps latency 1 to slider position 0, which is where the drag
    // row below starts.
    uint32_t StartWithMainUnit()
    {
        mMain = mUnits.AddUnit(protocol::kUnitKindMain);
        // The slider starts at position 0.
        mUnits.Unit(mMain).mSettings.mLatency = 1;
        return Start();
    }
    // The page object belongs to the sheet, so each call reaches it afresh through TheSheet().
    panel::MainSettings& Page() const { return TheSheet().mSettingsPage; }
    // Finds a control on the Settings page by its dialog id.
    ui::HWND Control(intptr_t id) const { return PageFixture::Control(Page(), id); }
    size_t mMain = 0;
};

// All rows share one running page and run in order. Each click row toggles a box, so an
// "unchecked" row depends on the "checked" row just before it. The protocol list maps entries 0 to
// 4 onto values 1, 4, 5, 2, 3, so list order is not value order. The clock list's entry 2 is empty
// and sends the same value as entry 0. A coax choice is followed by a poll.
TEST_F(SettingsPageTest, EachUserActionSendsItsParameter)
{
    StartWithMainUnit();
    // choose and click return deferred actions, so each row's input happens only inside the loop,
    // after the requests are cleared.
    const auto choose = [this](intptr_t list, int index) { return [this, list, index] { mInput.Choose(Control(list), index); }; };
    const auto click = [this](intptr_t box) { return [this, box] { mInput.Click(Control(box)); }; };
    // One row per action: a label for failures, the input, the exact sends expected, and whether a
    // caution box must appear.
    const struct {
        const char* action;
        std::function<void()> act;
        std::vector<Sent> sent;
        bool caution;
    } rows[] = {
        {"protocol entry 1", choose(panel::kIdcProtocolList, 1), {Parameter(60, 4)}, false},
        {"protocol entry 2", choose(panel::kIdcProtocolList, 2), {Parameter(60, 5)}, false},
        {"protocol entry 3", choose(panel::kIdcProtocolList, 3), {Parameter(60, 2)}, false},
        {"protocol entry 4", choose(panel::kIdcProtocolList, 4), {Parameter(60, 3)}, false},
        {"protocol entry 0", choose(panel::kIdcProtocolList, 0), {Parameter(60, 1)}, false},
        {"rate entry 1", choose(panel::kIdcRateList, 1), {Parameter(12, 48000)}, false},
        {"rate entry 2", choose(panel::kIdcRateList, 2), {Parameter(12, 88200)}, false},
        {"rate entry 3", choose(panel::kIdcRateList, 3), {Parameter(12, 96000)}, false},
        {"rate entry 0", choose(panel::kIdcRateList, 0), {Parameter(12, 44100)}, false},
        {"clock entry 1", choose(panel::kIdcClockList, 1), {Parameter(8, 3)}, false},
        {"clock entry 0", choose(panel::kIdcClockList, 0), {Parameter(8, 1)}, false},
        {"clock entry 2, the empty one", choose(panel::kIdcClockList, 2), {Parameter(8, 1)}, false},
        {"slider dragged 0 -> 2",
         [this] { mInput.Drag(Control(panel::kIdcLatencySlider), 2); },
         {Parameter(20, 2), Parameter(20, 3), Parameter(20, 3), Parameter(20, 3)},
         false},
        {"master fader checked", click(panel::kIdcMasterFader), {Parameter(40, 2)}, false},
        {"master fader unchecked", click(panel::kIdcMasterFader), {Parameter(40, 1)}, false},
        {"coax entry 1", choose(panel::kIdcCoaxList, 1), {Parameter(52, 2), Poll()}, false},
        {"coax entry 0", choose(panel::kIdcCoaxList, 0), {Parameter(52, 1), Poll()}, false},
        {"converter delay checked", click(panel::kIdcConverterDelay), {Parameter(1164, 1)}, true},
        {"converter delay unchecked", click(panel::kIdcConverterDelay), {Parameter(1164, 0)}, false},
    };
    for (const auto& row : rows) {
        // Clearing per row means SentSinceClear holds only this row's sends.
        mUnits.ClearRequests();
        // Counting boxes first lets the check below tell a new box from any shown by earlier rows.
        const size_t boxes = mDesktop.Records().boxes.size();
        row.act();
        // Settle runs posted messages, so sends that follow the action, such as the poll after a
        // coax choice, are recorded before the comparison.
        mDesktop.Settle();
        EXPECT_EQ(SentSinceClear(), row.sent) << row.action;
        // An ASSERT here stops the loop, because later rows would otherwise read the wrong box
        // through back().
        ASSERT_EQ(mDesktop.Records().boxes.size(), boxes + (row.caution ? 1 : 0)) << row.action;
        if (row.caution) {
            // The newest record is the box this row raised, and it must be owned by the page's
            // window.
            const ui::MessageBoxRecord& box = mDesktop.Records().boxes.back();
            EXPECT_EQ(box.caption, "Caution!");
            EXPECT_EQ(box.text, "If you're using SONAR, you must set the number of buffers\n to 3 or greater when this switch is enabled.");
            EXPECT_EQ(box.type, ui::MB_OK);
            EXPECT_EQ(box.owner, Page().m_hWnd);
        }
    }
}

// A keyboard user goes on from the box where they were.
TEST_F(SettingsPageTest, AHeldCautionBoxGivesTheFocusBackToTheBoxThatRaisedIt)
{
    StartWithMainUnit();
    const ui::HWND box = Control(panel::kIdcConverterDelay);
    // This queued answer keeps the box open until the RunFor(200) below, which lets the test check
    // the state while the box is up.
    mDesktop.Records().boxAnswers.push_back(ui::MessageBoxAnswer{0, 200});
    mUnits.ClearRequests();
    // An empty string means the click was delivered.
    ASSERT_EQ(mInput.Click(box), "");
    // Keeps only set-parameter commands, so other requests made while the desktop runs, such as
    // polls, do not upset the comparisons.
    const auto parameters = [this] {
        std::vector<Sent> set;
        for (const Sent& sent : SentSinceClear()) {
            if (sent.mCommand == protocol::CmdSetParameter) {
                set.push_back(sent);
            }
        }
        return set;
    };
    // While the box is up, the sheet is disabled and no parameter has gone out: the
    // converter-delay send waits for the box to close.
    EXPECT_FALSE(Enabled(Window(mId))) << "the box is up";
    EXPECT_EQ(parameters(), std::vector<Sent>{});
    mDesktop.RunFor(200);
    EXPECT_TRUE(Enabled(Window(mId)));
    // Once the box closes, the focus goes back to the check box, and only then is 1164 sent with
    // value 1.
    EXPECT_EQ(mDesktop.Focus(), box);
    EXPECT_EQ(parameters(), std::vector<Sent>{Parameter(1164, 1)});
}

// The arrows, or the arrow keys in the edit (the up-down takes them).
TEST_F(SettingsPageTest, TheThresholdSpinWrapsAndTheEchoSetsItsPosition)
{
    StartWithMainUnit();
    // With mStoresChanges the unit keeps each sent value, so the next poll echoes it back to the
    // page.
    mUnits.Unit(mMain).mStoresChanges = true;
    const ui::HWND spin = Control(panel::kIdcThresholdSpin);
    const ui::HWND edit = Control(panel::kIdcThresholdEdit);
    // Down raises the value by 5 and up lowers it, within 0 to 50, wrapping at both ends. For
    // example, position 10 down gives 0, position 0 up gives 50, and position 5 down gives 30,
    // shown as "-3.0".
    const struct {
        int position;
        bool up;
        const char* text;
        uint32_t value;
    } rows[] = {
        {5, false, "-3.0", 30}, {10, false, "-0.0", 0}, {0, true, "-5.0", 50}, {0, false, "-0.5", 5}, {5, true, "-2.0", 20},
    };
    // Presses the spin's own arrow button.
    const auto arrow = [&](bool up) { return mInput.Arrow(spin, up); };
    // Clicks the edit first so it has the focus. If the click fails, its reason is returned
    // instead of pressing a key.
    const auto key = [&](bool up) {
        const std::string why = mInput.Click(edit);
        return why.empty() ? mInput.Key(up ? ui::VK_UP : ui::VK_DOWN) : why;
    };
    // Each way runs every row.
    const std::pair<const char*, std::function<std::string(bool)>> ways[] = {{"arrow", arrow}, {"key", key}};
    for (const auto& [how, step] : ways) {
        for (const auto& row : rows) {
            // The threshold is position × 5; position 5 gives 25. Bump and Tick make the page read
            // it, and the assertion confirms the spin starts there.
            mUnits.Unit(mMain).mSettings.mOverloadThreshold = uint32_t(row.position * 5);
            Bump(mMain);
            Tick();
            ASSERT_EQ(mDesktop.Send(spin, ui::UDM_GETPOS32, 0, 0), row.position);
            mUnits.ClearRequests();
            ASSERT_EQ(step(row.up), "");
            const std::string what = std::string(how) + " " + std::to_string(row.position) + (row.up ? " up" : " down");
            EXPECT_EQ(Text(edit), row.text) << what;
            // Exactly one send is expected: parameter 44 with the stepped value.
            EXPECT_EQ(SentSinceClear(), std::vector<Sent>{Parameter(44, row.value)}) << what;
            // The next Tick polls the stored value back. The echo sets the spin to value / 5 (30
            // gives 6), and the edit keeps the text the step left.
            Tick();
            EXPECT_EQ(mDesktop.Send(spin, ui::UDM_GETPOS32, 0, 0), ui::LRESULT(row.value / 5)) << what;
            EXPECT_EQ(Text(edit), row.text) << what;
        }
    }
}

// The buttons are reached by a WM_COMMAND sent straight to the page, not by a click.
TEST_F(SettingsPageTest, TheHiddenTestButtonsEachSendTheirOwnFlagAlone)
{
    StartWithMainUnit();
    // Each button toggles only its own flag. The first LED press sends 4, the fader press then
    // sends 8 rather than 12, and the second presses send 0.
    const struct {
        intptr_t button;
        uint32_t flags;
    } rows[] = {{panel::kIdcLedTest, 4}, {panel::kIdcFaderTest, 8}, {panel::kIdcLedTest, 0}, {panel::kIdcFaderTest, 0}};
    for (const auto& row : rows) {
        mUnits.ClearRequests();
        mDesktop.Send(Page().m_hWnd, ui::WM_COMMAND, ui::MAKEWPARAM(ui::WORD(row.button), ui::BN_CLICKED),
                      reinterpret_cast<ui::LPARAM>(Control(row.button)));
        // The enable-flags command goes to the main unit with 0 in its third field.
        EXPECT_EQ(SentSinceClear(), (std::vector<Sent>{{protocol::CmdSetEnableFlags, mMain, 0, row.flags}})) << row.button;
    }
}

// The units present decide what is enabled and where a protocol goes.
struct PresenceRow {
    // Describes the case in failure messages and, through CaseName, names it.
    const char* units;
    // Which unit kinds to add before Start.
    bool main;
    bool expansion;
    // Ids expected enabled; every other id in kPageControls must be disabled.
    std::vector<intptr_t> enabled;
};

// Reuses SettingsPageTest's helpers and takes one PresenceRow per case.
class SettingsPresenceTest : public SettingsPageTest, public ::testing::WithParamInterface<PresenceRow> {};

// The nine page controls checked for enabling. With a main unit, all of them are expected enabled.
const intptr_t kPageControls[] = {panel::kIdcProtocolList, panel::kIdcRateList,       panel::kIdcClockList,
                                  panel::kIdcLatencySlider, panel::kIdcThresholdEdit, panel::kIdcThresholdSpin,
                                  panel::kIdcConverterDelay, panel::kIdcMasterFader,  panel::kIdcCoaxList};

TEST_P(SettingsPresenceTest, EnablesByTheUnitsAndSendsTheProtocolWhereItCanGo)
{
    const PresenceRow& row = GetParam();
    // The unit a protocol choice must reach: the main unit if one is added, otherwise the
    // expansion unit, and empty when neither is.
    std::optional<size_t> target;
    if (row.main) {
        target = mUnits.AddUnit(protocol::kUnitKindMain);
    }
    if (row.expansion) {
        const size_t expansion = mUnits.AddUnit(protocol::kUnitKindExpansion);
        // value_or keeps a main unit that is already the target.
        target = target.value_or(expansion);
    }
    if (target) {
        // Lets the target store the sent protocol so its poll echoes it.
        mUnits.Unit(*target).mStoresChanges = true;
    }
    Start();
    for (intptr_t id : kPageControls) {
        // A control counts as expected-enabled only if its id is in the row's list.
        const bool expected = std::find(row.enabled.begin(), row.enabled.end(), id) != row.enabled.end();
        EXPECT_EQ(Enabled(Control(id)), expected) << row.units << ": control " << id;
    }
    mUnits.ClearRequests();
    // Entry 3 maps to value 2, as in the first test's rows.
    const std::string why = mInput.Choose(Control(panel::kIdcProtocolList), 3);
    mDesktop.Settle();
    // With no unit the list is disabled, so Choose returns a reason and nothing is sent.
    if (!target) {
        EXPECT_NE(why, "");
        EXPECT_EQ(SentSinceClear(), std::vector<Sent>{});
        return;
    }
    EXPECT_EQ(SentSinceClear(), std::vector<Sent>{Parameter(60, 2, *target)}) << row.units;
    // The entry shows what the unit's poll echoes.
    mDesktop.Send(Control(panel::kIdcProtocolList), ui::CB_SETCURSEL, 0, 0);
    Tick();
    EXPECT_EQ(mUnits.Unit(*target).mSettings.mControlProtocol, 2u);
    EXPECT_EQ(mDesktop.Send(Control(panel::kIdcProtocolList), ui::CB_GETCURSEL, 0, 0), 3) << row.units;
}

// Three cases: a main unit, expansion units only, and none.
INSTANTIATE_TEST_SUITE_P(Units, SettingsPresenceTest,
                         ::testing::Values(PresenceRow{"a main unit", true, false, {std::begin(kPageControls), std::end(kPageControls)}},
                                           PresenceRow{"expansion units only", false, true, {panel::kIdcProtocolList}},
                                           PresenceRow{"none", false, false, {}}),
                         [](const ::testing::TestParamInfo<PresenceRow>& info) { return testsupport::CaseName(info.param.units); });

TEST_F(SettingsPageTest, TheLogoPaintsItsMaskThenItselfAtItsPlace)
{
    StartWithMainUnit();
    // LastPaint gives null if the page was never painted.
    const std::vector<ui::DrawRecord>* paint = mDesktop.LastPaint(Page().m_hWnd);
    ASSERT_NE(paint, nullptr);
    std::vector<ui::DrawRecord> blts;
    std::copy_if(paint->begin(), paint->end(), std::back_inserter(blts), [](const ui::DrawRecord& r) { return r.kind == "blt"; });
    ASSERT_EQ(blts.size(), 2u);
    // The mask is drawn with SRCAND and then the logo with SRCPAINT, in that order, which ORs the
    // logo's colours onto the area the mask cleared.
    EXPECT_EQ(blts[0].rop, ui::SRCAND);
    EXPECT_EQ(blts[1].rop, ui::SRCPAINT);
    // Dialog units (9, 164): 6 x 13 base units.
    for (const ui::DrawRecord& blt : blts) {
        // Dialog units convert as x × 6 / 4 and y × 13 / 8, so 9 gives 13 and 164 gives 2132 / 8 =
        // 266 after integer division. Both blts start there and cover 223 × 38 pixels.
        EXPECT_EQ(blt.points[0].x, 9 * 6 / 4);
        EXPECT_EQ(blt.points[0].y, 164 * 13 / 8);
        EXPECT_EQ(blt.points[1].x - blt.points[0].x, 223);
        EXPECT_EQ(blt.points[1].y - blt.points[0].y, 38);
    }
}

TEST_F(SettingsPageTest, TheMaskMarksTheWhitePixelsAndBlackensThemInTheLogo)
{
    std::vector<uint32_t> maskBits;
    std::vector<uint32_t> logoPixels;
    // Starts true, so the final check fails if the helper never runs.
    bool fileLoaded = true;
    StartHelper([&] {
        // White, red as a 32-bit pixel, and black. White is the colour passed to
        // BuildTransparencyMask.
        const uint32_t pixels[] = {0xFFFFFF, 0xFF0000, 0x000000};
        mfc::CBitmap logo;
        mfc::CBitmap mask;
        logo.CreateBitmap(3, 1, 1, 32, pixels);
        panel::MainSettings::BuildTransparencyMask(logo, mask, ui::RGB(255, 255, 255));
        const ui::HDC dc = ui::CreateCompatibleDC(nullptr);
        // Reads the mask and then the logo through one memory DC. A non-zero mask pixel counts as
        // 1.
        for (mfc::CBitmap* bitmap : {&mask, &logo}) {
            const ui::HGDIOBJ old = ui::SelectObject(dc, bitmap->m_hObject);
            for (int x = 0; x < 3; ++x) {
                const ui::COLORREF pixel = ui::GetPixel(dc, x, 0);
                (bitmap == &mask ? maskBits : logoPixels).push_back(bitmap == &mask ? (pixel != 0 ? 1 : 0) : pixel);
            }
            // Restores the DC's previous object before the next bitmap is selected and before the
            // DC is deleted.
            ui::SelectObject(dc, old);
        }
        ui::DeleteDC(dc);
        mfc::CBitmap fromFile;
        // The test expects loading this path to fail.
        fileLoaded = panel::MainSettings::LoadBitmapFile("C:\\logo.bmp", fromFile) != ui::FALSE;
        return ui::FALSE;
    });
    // Only the white pixel is marked in the mask. In the logo that pixel turns black, while red
    // and black are unchanged.
    EXPECT_EQ(maskBits, (std::vector<uint32_t>{1, 0, 0}));
    // COLORREF order: red is the low byte.
    EXPECT_EQ(logoPixels, (std::vector<uint32_t>{0x000000, ui::RGB(255, 0, 0), 0x000000}));
    EXPECT_FALSE(fileLoaded);
}

} // namespace
