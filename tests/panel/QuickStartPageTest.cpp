// The Quick Start page: a click sends its direction's whole mask and polls;
// the boxes follow the units present and the masks reported.
#include "tests/panel/PageFixture.h"

using namespace paneltest;

namespace {

// Input boxes start at kIdcFirstStreamBox; the output boxes follow after kStreamPairs input boxes.
constexpr intptr_t kInputPair0 = panel::kIdcFirstStreamBox;
constexpr intptr_t kOutputPair0 = panel::kIdcFirstStreamBox + panel::kStreamPairs;
// Output box 8 controls mask bits 16 and 17, 0x30000.
constexpr intptr_t kOutputSpdif = panel::kIdcFirstStreamBox + panel::kStreamPairs + 8;

class QuickStartPageTest : public PageFixture {
protected:
    // Adds one unit of the given kind, starts the panel with its first tick, then opens tab 2, the
    // Quick Start page.
    void StartOnThePage(uint8_t kind = protocol::kUnitKindMain)
    {
        mUnit = mUnits.AddUnit(kind);
        Start();
        ChooseTab(2);
    }
    protocol::SettingsBlock& Settings() { return mUnits.Unit(mUnit).mSettings; }
    panel::QuickStart& Page() const { return TheSheet().mQuickStartPage; }
    ui::HWND Box(intptr_t id) const { return Control(Page(), id); }
    // Bump then Tick: the unit reports a change and the panel's next poll reads the new masks.
    void Report() 
    {
        Bump(mUnit);
        Tick();
    }
    size_t mUnit = 0;
};

TEST_F(QuickStartPageTest, AnOutputPairAddsAndRemovesExactlyItsBitsThenPolls)
{
    // Pair 1 of the outputs has no box shown: its bits stay as they are.
    mUnits.AddUnit(protocol::kUnitKindMain);
    // A starting output mask of 0xF; ticking output box 8 sends 0xF | 0x30000 = 0x3000F as
    // parameter 72, and unticking sends 0xF back.
    mUnits.Unit(0).mSettings.mOutputStreamMask = 0x3 | 0xC;
    Start();
    ChooseTab(2);
    mUnits.ClearRequests();
    ASSERT_EQ(mInput.Click(Box(kOutputSpdif)), "");
    EXPECT_EQ(SentSinceClear(), (std::vector<Sent>{Parameter(72, 0x3000F), Poll()}));
    mUnits.ClearRequests();
    ASSERT_EQ(mInput.Click(Box(kOutputSpdif)), "");
    EXPECT_EQ(SentSinceClear(), (std::vector<Sent>{Parameter(72, 0xF), Poll()}));
}

TEST_F(QuickStartPageTest, OneBitOfAPairChecksItsBoxAndTheNextClicksClearThenSetBoth)
{
    StartOnThePage();
    // Only bit 1 of input pair 0 is set, yet the box shows checked; the first click clears both
    // bits (0x0) and the second sets both (0x3), each followed by a poll.
    Settings().mInputStreamMask = 0x2;
    Report();
    EXPECT_TRUE(Checked(Box(kInputPair0)));
    mUnits.ClearRequests();
    ASSERT_EQ(mInput.Click(Box(kInputPair0)), "");
    ASSERT_EQ(mInput.Click(Box(kInputPair0)), "");
    EXPECT_EQ(SentSinceClear(), (std::vector<Sent>{Parameter(68, 0x0), Poll(), Parameter(68, 0x3), Poll()}));
}

TEST_F(QuickStartPageTest, EveryBoxFollowsWhetherAMainUnitIsPresent)
{
    const struct {
        const char* units;
        uint8_t kind;
        bool enabled;
    } rows[] = {{"a main unit", protocol::kUnitKindMain, true}, {"an expansion unit alone", protocol::kUnitKindExpansion, false}};
    // Each row starts its own panel; ending it and removing the row's unit interface keeps the
    // next row's panel from seeing the previous unit.
    for (const auto& row : rows) {
        StartOnThePage(row.kind);
        for (int i = 0; i < panel::kStreamBoxes; ++i) {
            EXPECT_EQ(Enabled(Box(panel::kIdcFirstStreamBox + i)), row.enabled) << row.units << ": box " << i;
        }
        mDesktop.EndProcess(mId);
        mDesktop.Settle();
        mUnits.SetInterface(mUnit, false);
    }
}

TEST_F(QuickStartPageTest, AClickStaysWhileAnotherMaskIsReportedBeforeItsEcho)
{
    // The scripted unit stores no mask: no echo comes for the click.
    StartOnThePage();
    // The click on output pair 0 sends its mask, but no echo comes back, so the reported input
    // mask arrives while the output box still holds the clicked state.
    ASSERT_EQ(mInput.Click(Box(kOutputPair0)), "");
    Settings().mInputStreamMask = 0x3;
    Report();
    EXPECT_TRUE(Checked(Box(kInputPair0)));
    EXPECT_TRUE(Checked(Box(kOutputPair0)));
    // The page keeps the clicked output mask 0x3 instead of taking the unreported one.
    EXPECT_EQ(Page().mOutputMask, 0x3u);
}

} // namespace
