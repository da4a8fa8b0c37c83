// The Brio page on a sheet that carries it, against scripted units: the rows
// from the reported list, the idle flags, the names sent, identify, the
// moves, the rows following a reordered list, and names bounded.
#include "tests/panel/CarryingSheet.h"
#include "tests/panel/PanelFixture.h"

#include "panel/Brio.h"
#include "panel/CarriedResources.h"
#include "panel/PanelResources.h"
#include "platform/mfc/PropertySheet.h"
#include "protocol/BrioRequests.h"

#include <cstring>

using namespace paneltest;

namespace {

constexpr uint32_t kSerialA = 0x101;
constexpr uint32_t kSerialB = 0x102;
using paneltest::kBrioTab;

// strncpy pads a shorter name with zeros up to the field's size, while a name of full size is
// copied with no terminator.
protocol::BrioRecord Named(uint32_t serial, const char* name)
{
    protocol::BrioRecord record{};
    record.mSerial = serial;
    std::strncpy(record.mName, name, sizeof record.mName);
    return record;
}

class BrioTest : public PanelFixture {
protected:
    // A main unit whose list holds A and B; the sheet on the Brio page.
    void SetUp() override
    {
        mMain = mUnits.AddUnit(protocol::kUnitKindMain);
        SetList({Named(kSerialA, "Alpha"), Named(kSerialB, "Beta")});
        // The program file is written to the system folder and registered, and StartProgram then
        // runs it from that path.
        const std::string path = std::string(win32::MachineFiles::kSystemFolder) + "\\Carrying.exe";
        mFiles.Write(path, ui::Desktop::ProgramFileContents("Carrying"));
        mDesktop.RegisterProgram(CarryingProgram("Carrying", &panel::CarryingResources(), [] {
            panel::SheetExtras extras;
            extras.pages.push_back(std::make_unique<panel::Brio>());
            return extras;
        }));
        mId = mDesktop.StartProgram(path, {});
        mDesktop.Settle();
        // Tick lets the page poll and pick up the list set above.
        Tick();
        mSheet = static_cast<CarryingApp*>(mDesktop.Process(mId)->GetApp())->mSheet;
        ASSERT_NE(mSheet, nullptr);
        mPage = dynamic_cast<panel::Brio*>(mSheet->GetPage(kBrioTab));
        ASSERT_NE(mPage, nullptr);
        ASSERT_EQ(mInput.Choose(Item(mSheet->m_hWnd, mfc::AFX_IDC_TAB_CONTROL), kBrioTab), "");
    }
    // The unit's list, reported at the next poll.
    void SetList(std::vector<protocol::BrioRecord> records)
    {
        protocol::BrioList& list = mUnits.Unit(mMain).mBrioList;
        // The list is reset first so that records from an earlier, longer list do not remain;
        // records past the new count stay zeroed.
        list = protocol::BrioList{};
        for (size_t i = 0; i < records.size(); ++i) {
            list.mRecords[i] = records[i];
        }
        // Raising the counter and bumping the unit makes the next poll see a change and read the
        // list again.
        ++mUnits.Unit(mMain).mBrioListCounter;
        Bump(mMain);
    }
    ui::HWND Control(int32_t id) const { return Item(mPage->m_hWnd, id); }
    ui::HWND Row(int row) const { return Control(panel::kIdcFirstBrioName + row); }
    bool Enabled(int32_t id) const { return mDesktop.Find(Control(id))->Enabled(); }
    // Three rows by default: the two in use and the first unused one.
    std::vector<std::string> Names(int rows = 3) const
    {
        std::vector<std::string> names;
        for (int row = 0; row < rows; ++row) {
            names.push_back(Text(Row(row)));
        }
        return names;
    }
    // Requests keep their send order, so indices into the result follow the order in which the
    // page sent them.
    std::vector<clienttest::Request> Sent(uint32_t command) const
    {
        std::vector<clienttest::Request> sent;
        for (const clienttest::Request& request : mUnits.Requests()) {
            if (request.mCommand == command) {
                sent.push_back(request);
            }
        }
        return sent;
    }
    template <typename Record>
    static Record As(const clienttest::Request& request)
    {
        Record record{};
        // Copies at most sizeof record bytes, and a shorter input leaves the rest zero.
        std::memcpy(&record, request.mInput.data(), std::min(sizeof record, request.mInput.size()));
        return record;
    }

    size_t mMain = 0;
    uint32_t mId = 0;
    panel::CMyPropertySheet* mSheet = nullptr;
    panel::Brio* mPage = nullptr;
};

TEST_F(BrioTest, TheRowsInUseAreNamedAndEnabledTheFirstFocused)
{
    EXPECT_TRUE(mPage->mUnitPresent);
    for (int row = 0; row < panel::kBrioRows; ++row) {
        const bool inUse = row < 2;
        EXPECT_EQ(mDesktop.Find(Row(row))->Enabled(), inUse) << row;
        EXPECT_EQ(Text(Row(row)), row == 0 ? "Alpha" : row == 1 ? "Beta" : "") << row;
    }
    // The first row holds the focus once the page is filled.
    EXPECT_EQ(mPage->mFocusedEdit, Row(0));
    EXPECT_EQ(mPage->mHyperLink.GetTarget().Str(), panel::kPanelLinkTarget);
    EXPECT_EQ(Text(Control(panel::kIdcBrioLink)), "Vexa on the web");
}

TEST_F(BrioTest, ARowNotInUseLooksDisabledAndARowInUseEditable)
{
    // Row 1 is in use and row 2 is not, and the first fill of each paint is the background.
    for (const auto& [row, colour] : {std::pair{1, ui::COLOR_WINDOW}, std::pair{2, ui::COLOR_BTNFACE}}) {
        const std::vector<ui::DrawRecord>* paint = mDesktop.LastPaint(Row(row));
        ASSERT_NE(paint, nullptr) << row;
        ASSERT_FALSE(paint->empty()) << row;
        EXPECT_EQ(paint->front().kind, "fill") << row;
        EXPECT_EQ(paint->front().brushColour, ui::GetSysColor(colour)) << row;
    }
}

TEST_F(BrioTest, TheIdleFlagsFollowTypingRevertAndTheFocusedRow)
{
    using Act = std::function<void()>;
    // The steps run in order on one page, so each row's flags are the state after its own act and
    // every act before it.
    const struct {
        const char* act;
        Act run;
        bool changed;
        bool focused;
        bool down;
        bool up;
    } rows[] = {
        {"row 0 focused", [&] { mInput.Click(Row(0)); }, false, true, true, false},
        {"typed in row 0", [&] { mInput.Type("x"); }, true, true, true, false},
        {"reverted", [&] { mInput.Click(Control(panel::kIdcBrioRevert)); }, false, true, true, false},
        {"row 1 focused: no record after it", [&] { mInput.Click(Row(1)); }, false, true, false, true},
    };
    // Row 1 is the last row in use, so with it focused, move down is off and move up is on.
    for (const auto& row : rows) {
        row.run();
        EXPECT_EQ(mPage->mNamesChanged, row.changed) << row.act;
        EXPECT_EQ(Enabled(panel::kIdcBrioUpdateNames), row.changed) << row.act;
        EXPECT_EQ(Enabled(panel::kIdcBrioRevert), row.changed) << row.act;
        EXPECT_EQ(Enabled(panel::kIdcBrioIdentify), row.focused) << row.act;
        EXPECT_EQ(Enabled(panel::kIdcBrioMoveDown), row.down) << row.act;
        EXPECT_EQ(Enabled(panel::kIdcBrioMoveUp), row.up) << row.act;
    }
    // Revert restored the typed row, so the names match the list again.
    EXPECT_EQ(Names(), (std::vector<std::string>{"Alpha", "Beta", ""}));
}

TEST_F(BrioTest, UpdateNamesSendsEachRowInUseThenTellsTheUser)
{
    mInput.Click(Row(1));
    mInput.Type("2");
    // Requests are cleared after typing, so only the update's own records are counted.
    mUnits.ClearRequests();
    ASSERT_EQ(mInput.Click(Control(panel::kIdcBrioUpdateNames)), "");
    const std::vector<clienttest::Request> sent = Sent(protocol::CmdSetBrioRecord);
    // Both rows in use are sent in row order, the unchanged Alpha included.
    ASSERT_EQ(sent.size(), 2u);
    const auto first = As<protocol::BrioRecord>(sent[0]);
    const auto second = As<protocol::BrioRecord>(sent[1]);
    EXPECT_EQ(first.mSerial, kSerialA);
    EXPECT_STREQ(first.mName, "Alpha");
    EXPECT_EQ(second.mSerial, kSerialB);
    EXPECT_STREQ(second.mName, "Beta2");
    // Exactly one message box follows the update.
    ASSERT_EQ(mDesktop.Records().boxes.size(), 1u);
    EXPECT_EQ(mDesktop.Records().boxes[0].caption, "Brio Name Update");
    EXPECT_EQ(mDesktop.Records().boxes[0].text,
              "The Brio's Midi port name has been updated,\nand will become effective the next time\nyou power up the device.");
}

TEST_F(BrioTest, IdentifyTurnsTheLedOffForThreeHundredMilliseconds)
{
    mInput.Click(Row(1));
    mUnits.ClearRequests();
    const sim::Cycles before = mUnits.mClock.Now();
    ASSERT_EQ(mInput.Click(Control(panel::kIdcBrioIdentify)), "");
    // Only the off request goes out at once, and the on request follows once the identify time has
    // run.
    EXPECT_EQ(Sent(protocol::CmdSetBrioLed).size(), 1u);
    mDesktop.RunFor(panel::kIdentifyMilliseconds);
    const std::vector<clienttest::Request> sent = Sent(protocol::CmdSetBrioLed);
    ASSERT_EQ(sent.size(), 2u);
    const auto off = As<protocol::BrioLedRequest>(sent[0]);
    const auto on = As<protocol::BrioLedRequest>(sent[1]);
    EXPECT_EQ(off.mSerial, kSerialB);
    EXPECT_EQ(off.mLed, 91u);
    EXPECT_EQ(off.mState, 0u);
    EXPECT_EQ(on.mSerial, kSerialB);
    EXPECT_EQ(on.mState, 1u);
    // The unit's clock moved by at least the identify time, so the off state lasted that long.
    EXPECT_GE(mUnits.mClock.Now() - before, sim::CyclesFromMilliseconds(panel::kIdentifyMilliseconds));
}

TEST_F(BrioTest, MoveDownSwapsPollsAndTheRowsFollowTheReorderedList)
{
    mInput.Click(Row(0));
    mInput.Type("!");
    mUnits.ClearRequests();
    // The driver's list after the swap, reported by the poll that follows it.
    SetList({Named(kSerialB, "Beta"), Named(kSerialA, "Alpha")});
    ASSERT_EQ(mInput.Click(Control(panel::kIdcBrioMoveDown)), "");
    // Commands lists what the main unit received since the clear, and the swap must come first
    // with the change-count poll second.
    const std::vector<uint32_t> commands = Commands(mMain);
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0], protocol::CmdSwapBrioRecords);
    EXPECT_EQ(commands[1], protocol::CmdGetChangeCount);
    const auto swap = As<protocol::BrioSwapRequest>(Sent(protocol::CmdSwapBrioRecords).at(0));
    // The swap carries the focused row's serial first and the serial of the row below it second.
    EXPECT_EQ(swap.mSerialA, kSerialA);
    EXPECT_EQ(swap.mSerialB, kSerialB);
    // The typed name gave way to the list; the focus stays on row 0, now B.
    EXPECT_EQ(Names(), (std::vector<std::string>{"Beta", "Alpha", ""}));
    EXPECT_EQ(mPage->mFocusedEdit, Row(0));
    mInput.Click(Row(0));
    mInput.Type("2");
    mUnits.ClearRequests();
    mInput.Click(Control(panel::kIdcBrioUpdateNames));
    const std::vector<clienttest::Request> sent = Sent(protocol::CmdSetBrioRecord);
    ASSERT_EQ(sent.size(), 2u);
    // The 2 typed into row 0 went to B, and A's record is sent unchanged.
    EXPECT_EQ(As<protocol::BrioRecord>(sent[0]).mSerial, kSerialB);
    EXPECT_STREQ(As<protocol::BrioRecord>(sent[0]).mName, "Beta2");
    EXPECT_EQ(As<protocol::BrioRecord>(sent[1]).mSerial, kSerialA);
    EXPECT_STREQ(As<protocol::BrioRecord>(sent[1]).mName, "Alpha");
}

TEST_F(BrioTest, ANameWithoutATerminatorShowsItsFirstSixtyThreeBytes)
{
    protocol::BrioRecord full{};
    full.mSerial = kSerialA;
    // Every byte of the name field is 'n', so the field has no terminator.
    std::memset(full.mName, 'n', sizeof full.mName);
    SetList({full, Named(kSerialB, "Beta")});
    Tick();
    // The row shows one byte fewer than the field holds.
    EXPECT_EQ(Text(Row(0)), std::string(63, 'n'));
    mUnits.ClearRequests();
    mInput.Click(Row(1));
    // Typing in row 1 enables the update, and row 0 is sent back with it.
    mInput.Type("x");
    mInput.Click(Control(panel::kIdcBrioUpdateNames));
    const std::vector<clienttest::Request> sent = Sent(protocol::CmdSetBrioRecord);
    ASSERT_EQ(sent.size(), 2u);
    const auto record = As<protocol::BrioRecord>(sent[0]);
    EXPECT_EQ(std::string(record.mName, 63), std::string(63, 'n'));
    // The record sent for A has its last byte cleared to zero.
    EXPECT_EQ(record.mName[63], '\0');
}

TEST(BrioTemplate, PassesTheCheckerAndIsCarriedNotThePanelsOwn)
{
    EXPECT_EQ(ui::CheckDialogTemplate(panel::BrioTemplate()), std::vector<std::string>{});
    // The Brio template is carried only by the carrying program's resources.
    EXPECT_EQ(panel::PanelResources().dialogs.count(panel::kDialogBrio), 0u);
    EXPECT_EQ(panel::CarryingResources().dialogs.count(panel::kDialogBrio), 1u);
    // The page's runtime class is registered under the name Brio.
    EXPECT_NE(mfc::CRuntimeClass::FromName("Brio"), nullptr);
}

} // namespace
