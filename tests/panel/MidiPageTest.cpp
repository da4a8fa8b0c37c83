// The MIDI Programming page: what it shows of the unit's word, the edits it
// writes back, and the focus losses that write nothing.
#include "tests/panel/PageFixture.h"

#include "protocol/MidiMapping.h"

#include <functional>

using namespace paneltest;

namespace {

using protocol::MidiMappingWord;

// The hint replaces the controls whenever the reported word lacks kProgramming, as the "bit 7
// clear" row and the programming-ended check expect.
constexpr const char* kHint = "Enter MIDI programming mode by pressing SHIFT + MIDI CTRL on the Vexa.";
constexpr uint32_t kProgramming = protocol::kMappingProgrammingMode;
// As these tests read the word, kPort1 and kPort2 are bits 12 and 13 and VP2 is bit 26, while the
// VP1 bit depends on the control kind: bit 19 for a button and bit 23 for a fader.
constexpr uint32_t kPort1 = 1u << 12;
constexpr uint32_t kPort2 = 1u << 13;
constexpr uint32_t kButtonVp1 = 1u << 19;
constexpr uint32_t kFaderVp1 = 1u << 23;
constexpr uint32_t kVp2 = 1u << 26;
// "Select 1" on surface layout B, bank 1, a controller on channel 10, number
// 60, ports 1 and VP2.
constexpr uint32_t kButton =
    MidiMappingWord(protocol::kControlKindButton, 0x20, 0, protocol::kAssignmentController) | kProgramming | 9u << 8 | 60 | kPort1 | kVp2;
// "Fader 1" with VP1.
constexpr uint32_t kFader = MidiMappingWord(protocol::kControlKindFader, 0x00, 0, protocol::kAssignmentController) | kProgramming |
                            kFaderVp1 | 3u << 8 | 7;
// An encoder this hardware does not have, with values that must not show.
constexpr uint32_t kUnnamed =
    MidiMappingWord(protocol::kControlKindEncoder, 0x70, 0, protocol::kAssignmentController) | kProgramming | 60 | kPort1 | kPort2;

// Replaces only the low seven number bits, so callers pass 0 to 127; WithNumber(kButton, 61) turns
// kButton's 60 into 61 and keeps every other bit.
constexpr uint32_t WithNumber(uint32_t word, uint32_t number)
{
    return (word & ~0x7Fu) | number;
}
// Channels are one-based on screen and zero-based in bits 8 to 11, so callers pass 1 to 16:
// WithChannel(word, 10) stores 9 << 8, which is how kButton's 9u << 8 shows as "10".
constexpr uint32_t WithChannel(uint32_t word, uint32_t channel)
{
    return (word & ~0xF00u) | (channel - 1) << 8;
}
// Rewrites bits 24 and 25 only; the click table uses 1 for Note On/Off, 3 for Toggled Controller
// and 2 for Controller.
constexpr uint32_t WithAssignment(uint32_t word, uint32_t assignment)
{
    return (word & ~0x3000000u) | assignment << 24;
}

class MidiPageTest : public PageFixture {
protected:
    // The main unit is added and set up before Start(), so the page sees it from the start; with
    // mStoresChanges set, the tests expect each written word to come back in
    // Status().mMidiMapping.
    void SetUp() override
    {
        mMain = mUnits.AddUnit(protocol::kUnitKindMain);
        Status().mHardwareVersion = 0x00010000;
        mUnits.Unit(mMain).mStoresChanges = true;
        Start();
    }
    protocol::StatusBlock& Status() { return mUnits.Unit(mMain).mStatus; }
    panel::MidiProg& Page() const { return TheSheet().mMidiPage; }
    ui::HWND Control(intptr_t id) const { return PageFixture::Control(Page(), id); }
    // The unit reports the word at the next poll.
    void Report(uint32_t word)
    {
        // Only the status block changes here; Bump on the main unit and then Tick are what bring
        // the new word to the page before Report returns.
        Status().mMidiMapping = word;
        Bump(mMain);
        Tick();
    }
    std::vector<uint32_t> MappingsSent() const
    {
        std::vector<uint32_t> words;
        for (const Sent& sent : SentSinceClear()) {
            if (sent.mCommand == protocol::CmdWriteRegister) {
                words.push_back(sent.mValue);
            }
        }
        return words;
    }
    // Typed, not pasted: the field takes digits only.
    void TypeInto(intptr_t field, const std::string& digits)
    {
        // The click focuses the field and EM_SETSEL 0, -1 selects all of its text, so the typed
        // digits replace the shown number rather than add to it; a failed ASSERT here ends only
        // this helper, not the calling test.
        ASSERT_EQ(mInput.Click(Control(field)), "");
        mDesktop.Send(Control(field), ui::EM_SETSEL, 0, -1);
        ASSERT_EQ(mInput.Type(digits), "");
    }
    std::pair<ui::DWORD, ui::DWORD> Selection(intptr_t field)
    {
        ui::DWORD start = 0;
        ui::DWORD end = 0;
        // EM_GETSEL writes the start and end through the two pointers; equal values mean nothing
        // is selected.
        mDesktop.Send(Control(field), ui::EM_GETSEL, reinterpret_cast<ui::WPARAM>(&start), reinterpret_cast<ui::LPARAM>(&end));
        return {start, end};
    }
    // Index the fixture gave the main unit; every Status, Bump and SetInterface call goes through
    // it.
    size_t mMain = 0;
};

TEST_F(MidiPageTest, ShowsItsControlsByPresenceAndWord)
{
    // The rows run in order on one page, and each starts from the state the previous row left; the
    // no-main-unit row takes the interface away, so it must stay last.
    const struct {
        const char* what;
        std::function<void()> report;
        bool shown;
        bool enabled;
        bool buttonOnly;
        const char* hint;
    } rows[] = {
        {"bit 7 clear", [this] { Report(kButton & ~kProgramming); }, false, false, false, kHint},
        {"0x10080", [this] { Report(0x10080); }, true, false, false, ""},
        {"a button", [this] { Report(kButton); }, true, true, true, ""},
        {"a fader", [this] { Report(kFader); }, true, true, false, ""},
        {"no main unit", [this] {
             // The interface goes first, Settle then delivers the window messages that follow from
             // it, and only after that does Tick poll.
             mUnits.SetInterface(mMain, false);
             mDesktop.Settle();
             Tick();
         }, false, false, false, "Vexa Not Available"},
    };
    // These controls share their shown and enabled state with the row; the two button-only choices
    // are checked separately below.
    const intptr_t controls[] = {panel::kIdcControlName, panel::kIdcController, panel::kIdcNumberEdit, panel::kIdcNumberSpin,
                                 panel::kIdcChannelEdit, panel::kIdcPort1,      panel::kIdcPortVp2};
    for (const auto& row : rows) {
        row.report();
        for (intptr_t id : controls) {
            EXPECT_EQ(Shown(Control(id)), row.shown) << row.what << ": " << id;
            EXPECT_EQ(Enabled(Control(id)), row.enabled) << row.what << ": " << id;
        }
        EXPECT_EQ(Enabled(Control(panel::kIdcToggledController)), row.buttonOnly) << row.what;
        EXPECT_EQ(Enabled(Control(panel::kIdcNoteOnOff)), row.buttonOnly) << row.what;
        // The bit 14 and bit 15 port boxes stay hidden whatever the word.
        EXPECT_FALSE(Shown(Control(panel::kIdcPortBit14))) << row.what;
        EXPECT_FALSE(Shown(Control(panel::kIdcPortBit15))) << row.what;
        EXPECT_EQ(Text(Control(panel::kIdcHint)), row.hint) << row.what;
        // Only the shown-but-disabled row also checks field texts, and it is picked out by its
        // label.
        if (std::string(row.what) == "0x10080") {
            // Nothing of the word: the fields hold what their up-downs started with.
            EXPECT_EQ(Text(Control(panel::kIdcControlName)), "");
            EXPECT_EQ(Text(Control(panel::kIdcBankName)), "");
            EXPECT_EQ(Text(Control(panel::kIdcNumberEdit)), "0");
            EXPECT_EQ(Text(Control(panel::kIdcChannelEdit)), "1");
        }
    }
}

TEST_F(MidiPageTest, ShowsTheControlItsKindAndItsValues)
{
    // kButton carries 60 in the number bits and 9 in the channel bits, which shows as channel 10.
    Report(kButton);
    EXPECT_EQ(Text(Control(panel::kIdcControlName)), "Select 1");
    EXPECT_EQ(Text(Control(panel::kIdcBankName)), "Bank 1");
    EXPECT_EQ(Text(Control(panel::kIdcNumberLabel)), "Controller");
    EXPECT_EQ(Text(Control(panel::kIdcNumberEdit)), "60");
    EXPECT_EQ(Text(Control(panel::kIdcChannelEdit)), "10");
    EXPECT_TRUE(Checked(Control(panel::kIdcController)));
    EXPECT_FALSE(Checked(Control(panel::kIdcToggledController)));
    EXPECT_FALSE(Checked(Control(panel::kIdcNoteOnOff)));
    const intptr_t ports[] = {panel::kIdcPort1, panel::kIdcPort2, panel::kIdcPortVp1, panel::kIdcPortVp2};
    const bool expected[] = {true, false, false, true};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(Checked(Control(ports[i])), expected[i]) << ports[i];
    }

    // kFader's 3u << 8 shows as channel 4, and its bit 23 checks VP1.
    Report(kFader);
    EXPECT_EQ(Text(Control(panel::kIdcControlName)), "Fader 1");
    EXPECT_TRUE(Checked(Control(panel::kIdcPortVp1)));
    EXPECT_EQ(Text(Control(panel::kIdcChannelEdit)), "4");

    // The lookup is first shown to fail, so the blank fields below come from a word this hardware
    // cannot name, not from a missing report.
    ASSERT_EQ(TheSheet().GetControlName(kUnnamed), nullptr);
    Report(kUnnamed);
    EXPECT_EQ(Text(Control(panel::kIdcControlName)), "");
    EXPECT_EQ(Text(Control(panel::kIdcNumberEdit)), "");
    EXPECT_EQ(Text(Control(panel::kIdcChannelEdit)), "");
    // Port 1 and Port 2 are both set in kUnnamed, yet they stay unchecked.
    EXPECT_FALSE(Checked(Control(panel::kIdcPort1)));
    EXPECT_FALSE(Checked(Control(panel::kIdcPort2)));
}

TEST_F(MidiPageTest, EachClickWritesOneWordPollsAndShowsTheEcho)
{
    const struct {
        uint32_t word;
        intptr_t control;
        std::function<uint32_t(uint32_t)> edit;
    } rows[] = {
        {kButton, panel::kIdcPort1, [](uint32_t w) { return w & ~kPort1; }},
        {kButton, panel::kIdcPort2, [](uint32_t w) { return w | kPort2; }},
        {kButton, panel::kIdcPortVp1, [](uint32_t w) { return w | kButtonVp1; }},
        {kButton, panel::kIdcPortVp2, [](uint32_t w) { return w & ~kVp2; }},
        {kButton, panel::kIdcNoteOnOff, [](uint32_t w) { return WithAssignment(w, 1); }},
        {kButton, panel::kIdcToggledController, [](uint32_t w) { return WithAssignment(w, 3); }},
        {kButton, panel::kIdcController, [](uint32_t w) { return WithAssignment(w, 2); }},
        {kFader, panel::kIdcPortVp1, [](uint32_t w) { return w & ~kFaderVp1; }},
    };
    // Rows with the same word sit together, so each word is reported once and later rows edit
    // whatever earlier clicks left: the Port 2 row starts from kButton with Port 1 already
    // cleared.
    uint32_t reported = 0;
    for (const auto& row : rows) {
        if (row.word != reported) {
            Report(row.word);
            reported = row.word;
        }
        // The expected word is built from the page's copy just before the click, not from the
        // row's base word.
        const uint32_t expected = row.edit(Page().mMapping);
        mUnits.ClearRequests();
        ASSERT_EQ(mInput.Click(Control(row.control)), "");
        // Each click sends exactly one mapping write and then one poll; afterwards the fake unit's
        // status and the page's copy both hold the written word.
        EXPECT_EQ(SentSinceClear(), (std::vector<Sent>{Mapping(expected, mMain), Poll(mMain)})) << row.control;
        EXPECT_EQ(Status().mMidiMapping, expected) << row.control;
        EXPECT_EQ(Page().mMapping, expected) << row.control;
    }
    // The last button row sets the assignment back to Controller, so the label reads Controller
    // again.
    EXPECT_EQ(Text(Control(panel::kIdcNumberLabel)), "Controller");
}

TEST_F(MidiPageTest, TwoEditsWithinOneTickKeepBoth)
{
    Report(kButton & ~kPort1);
    // Both clicks land before any Tick, so the second write must start from the word the first
    // click made: kButton & ~kPort1 becomes kButton, then kButton | kPort2.
    ASSERT_EQ(mInput.Click(Control(panel::kIdcPort1)), "");
    ASSERT_EQ(mInput.Click(Control(panel::kIdcPort2)), "");
    EXPECT_EQ(Status().mMidiMapping, kButton | kPort2);
    EXPECT_EQ(Page().mMapping, kButton | kPort2);
    EXPECT_TRUE(Checked(Control(panel::kIdcPort1)));
    EXPECT_TRUE(Checked(Control(panel::kIdcPort2)));
}

TEST_F(MidiPageTest, ATypedNumberIsSentWhenAClickTakesTheFocus)
{
    Report(kButton & ~kPort1);
    // The typed 5 is not sent yet; the click on Port 1 takes the focus, which sends the number
    // first, and the port write is then built on that word: five, then five | kPort1.
    TypeInto(panel::kIdcNumberEdit, "5");
    mUnits.ClearRequests();
    ASSERT_EQ(mInput.Click(Control(panel::kIdcPort1)), "");
    const uint32_t five = WithNumber(kButton & ~kPort1, 5);
    EXPECT_EQ(MappingsSent(), (std::vector<uint32_t>{five, five | kPort1}));
}

TEST_F(MidiPageTest, TheUpDownsStepFromTheFieldsAndStopAtTheEnds)
{
    Report(kButton);
    mUnits.ClearRequests();
    // Stepping up moves 60 to 61 with a single write.
    ASSERT_EQ(mInput.Arrow(Control(panel::kIdcNumberSpin), true), "");
    EXPECT_EQ(MappingsSent(), std::vector<uint32_t>{WithNumber(kButton, 61)});
    EXPECT_EQ(Text(Control(panel::kIdcNumberEdit)), "61");

    // Number 127 and channel 16 are both at their tops, so stepping up either one writes nothing.
    Report(WithChannel(WithNumber(kButton, 127), 16));
    mUnits.ClearRequests();
    ASSERT_EQ(mInput.Arrow(Control(panel::kIdcNumberSpin), true), "");
    ASSERT_EQ(mInput.Arrow(Control(panel::kIdcChannelSpin), true), "");
    EXPECT_EQ(MappingsSent(), std::vector<uint32_t>{});
}

// The fields take their up-downs' arrow keys.
TEST_F(MidiPageTest, UpAndDownInTheFieldsStepAsTheArrowsDo)
{
    const struct {
        intptr_t field;
        int32_t key;
        uint32_t sent;
        const char* text;
    } rows[] = {
        {panel::kIdcNumberEdit, ui::VK_UP, WithNumber(kButton, 61), "61"},
        {panel::kIdcNumberEdit, ui::VK_DOWN, WithNumber(kButton, 59), "59"},
        {panel::kIdcChannelEdit, ui::VK_UP, WithChannel(kButton, 11), "11"},
        {panel::kIdcChannelEdit, ui::VK_DOWN, WithChannel(kButton, 9), "9"},
    };
    for (const auto& row : rows) {
        // Each row reports kButton again, so every step starts from number 60 and channel 10; the
        // click comes before ClearRequests so its own traffic is not counted.
        Report(kButton);
        ASSERT_EQ(mInput.Click(Control(row.field)), "");
        mUnits.ClearRequests();
        ASSERT_EQ(mInput.Key(row.key), "");
        EXPECT_EQ(MappingsSent(), std::vector<uint32_t>{row.sent}) << row.text;
        EXPECT_EQ(Text(Control(row.field)), row.text);
    }
}

// The keys make their characters: the number field acts on Tab and Enter.
TEST_F(MidiPageTest, TabFromTheNumberFieldReachesTheChannelField)
{
    Report(kButton);
    ASSERT_EQ(mInput.Click(Control(panel::kIdcNumberEdit)), "");
    ASSERT_EQ(mInput.Tab(), "");
    EXPECT_EQ(mDesktop.Focus(), Control(panel::kIdcChannelEdit));
}

TEST_F(MidiPageTest, ACompletedEntryIsReadClampedAndSent)
{
    Report(kButton);
    // Worked readings: "200" clamps to 127, an empty channel becomes 1, "x5" and "-3" read as 0,
    // "+7" as 7, the eleven-digit number clamps to 127 and " 42abc" reads 42; the field then shows
    // the value it used.
    const struct {
        intptr_t field;
        const char* text;
        bool enter; // else the focus moves on
        const char* after;
        uint32_t value;
    } rows[] = {
        {panel::kIdcNumberEdit, "200", true, "127", 127},
        {panel::kIdcChannelEdit, "", true, "1", 1},
        {panel::kIdcNumberEdit, "5", false, "5", 5},
        {panel::kIdcNumberEdit, "x5", true, "0", 0},
        {panel::kIdcNumberEdit, "-3", true, "0", 0},
        {panel::kIdcNumberEdit, "+7", true, "7", 7},
        {panel::kIdcNumberEdit, "99999999999", true, "127", 127},
        {panel::kIdcNumberEdit, " 42abc", true, "42", 42},
    };
    // The rows run in order, and each expected word is the page's copy as the previous row left
    // it, with only the edited field changed.
    for (const auto& row : rows) {
        Fill(Control(row.field), row.text);
        const uint32_t word = Page().mMapping;
        const uint32_t expected = row.field == panel::kIdcNumberEdit ? WithNumber(word, row.value) : WithChannel(word, row.value);
        mUnits.ClearRequests();
        if (row.enter) {
            mInput.Enter();
        } else {
            mInput.Tab();
            // Tab has to move the focus off the field, because the loss of focus is what completes
            // the entry.
            EXPECT_NE(mDesktop.Focus(), Control(row.field));
        }
        const std::string what = std::to_string(row.field) + " \"" + row.text + "\"";
        EXPECT_EQ(Text(Control(row.field)), row.after) << what;
        EXPECT_EQ(MappingsSent(), std::vector<uint32_t>{expected}) << what;
        EXPECT_EQ(Page().mMapping, expected) << what;
    }

    // Without a main unit an entry sends nothing and keeps its text.
    mUnits.SetInterface(mMain, false);
    // With the main unit gone, WM_SETTEXT sets the text past the field's digit-only typing, and
    // the page gets its edit-complete message directly with the number field's id.
    mDesktop.Settle();
    Tick();
    const ui::HWND number = Control(panel::kIdcNumberEdit);
    mDesktop.Send(number, ui::WM_SETTEXT, 0, reinterpret_cast<ui::LPARAM>("200"));
    mUnits.ClearRequests();
    mDesktop.Send(Page().m_hWnd, App(mId)->Messages().mEditComplete, panel::kIdcNumberEdit, 0);
    // The text is neither clamped nor replaced, and no command goes out.
    EXPECT_EQ(Text(number), "200");
    EXPECT_EQ(SentSinceClear(), std::vector<Sent>{});
}

TEST_F(MidiPageTest, FocusLossesAroundProgrammingModeWriteNothing)
{
    // The page opens on the first word: its focused field is hidden at once.
    mUnits.ClearRequests();
    // Requests are cleared before the very first Report so that any write caused by the page
    // opening would show.
    Report(kButton);
    EXPECT_EQ(MappingsSent(), std::vector<uint32_t>{});
    EXPECT_EQ(Text(Control(panel::kIdcNumberEdit)), "60");

    ASSERT_EQ(mInput.Click(Control(panel::kIdcNumberEdit)), "");
    mUnits.ClearRequests();
    // The number field has the focus when programming mode ends; hiding it takes the focus away
    // yet writes nothing.
    Report(kButton & ~kProgramming);
    EXPECT_EQ(MappingsSent(), std::vector<uint32_t>{}) << "programming mode ended";
    EXPECT_EQ(Text(Control(panel::kIdcHint)), kHint);

    Report(kButton);
    ASSERT_EQ(mInput.Click(Control(panel::kIdcChannelEdit)), "");
    mUnits.ClearRequests();
    // The same holds for the focused channel field when the shown-but-disabled word arrives.
    Report(0x10080);
    EXPECT_EQ(MappingsSent(), std::vector<uint32_t>{}) << "0x10080";
}

TEST_F(MidiPageTest, AFocusLossWhileTheWordNamesNoControlOfThisHardwareWritesNothing)
{
    Report(kButton);
    ASSERT_EQ(mInput.Click(Control(panel::kIdcNumberEdit)), "");
    // After kUnnamed the focused field keeps the focus but shows no number.
    Report(kUnnamed);
    ASSERT_EQ(mDesktop.Focus(), Control(panel::kIdcNumberEdit)) << "the field stays shown and enabled";
    EXPECT_EQ(Text(Control(panel::kIdcNumberEdit)), "");
    mUnits.ClearRequests();
    // Leaving the blank field must write nothing and leave it blank, not read the empty text as a
    // number.
    mInput.Tab();
    EXPECT_NE(mDesktop.Focus(), Control(panel::kIdcNumberEdit));
    EXPECT_EQ(MappingsSent(), std::vector<uint32_t>{});
    EXPECT_EQ(Text(Control(panel::kIdcNumberEdit)), "");
}

TEST_F(MidiPageTest, ThePanelKeyHidingTheSheetSendsAChangedNumberOnce)
{
    Report(kButton);
    TypeInto(panel::kIdcNumberEdit, "7");
    mUnits.ClearRequests();
    // Raising the panel toggle count and polling hides the sheet, and the pending typed 7 is sent
    // exactly once on the way.
    ++Status().mPanelToggleCount;
    Bump(mMain);
    Tick();
    EXPECT_FALSE(Visible(mId));
    EXPECT_EQ(MappingsSent(), std::vector<uint32_t>{WithNumber(kButton, 7)});
    // The page's copy still holds kButton on this tick and takes the echoed word only at the next
    // Tick.
    EXPECT_EQ(Page().mMapping, kButton);
    Tick();
    EXPECT_EQ(Page().mMapping, WithNumber(kButton, 7));
}

TEST_F(MidiPageTest, OnlyRefreshesAfterTheFirstFillSelectWhatTheyChange)
{
    Report(kButton);
    // A selection is empty when its start equals its end.
    const auto unselected = [](std::pair<ui::DWORD, ui::DWORD> selection) { return selection.first == selection.second; };
    EXPECT_TRUE(unselected(Selection(panel::kIdcNumberEdit)));
    EXPECT_TRUE(unselected(Selection(panel::kIdcChannelEdit)));
    Report(WithNumber(kButton, 61));
    // Only the field whose value changed is selected, across both characters of "61"; the first
    // fill selected nothing.
    EXPECT_EQ(Selection(panel::kIdcNumberEdit), std::make_pair(ui::DWORD(0), ui::DWORD(2)));
    EXPECT_TRUE(unselected(Selection(panel::kIdcChannelEdit)));
}

TEST_F(MidiPageTest, ACarriageReturnToThePageItselfShowsItsBoxes)
{
    Report(kButton);
    ASSERT_EQ(mInput.Click(Control(panel::kIdcChannelEdit)), "");
    // Counts the boxes already recorded, so only the ones raised by this carriage return are
    // checked.
    const size_t boxes = mDesktop.Records().boxes.size();
    // The '\r' goes to the page window itself, not to the focused field, and raises two boxes in
    // order; the second names the focused channel field and has no owner.
    mDesktop.Send(Page().m_hWnd, ui::WM_CHAR, '\r', 0);
    ASSERT_EQ(mDesktop.Records().boxes.size(), boxes + 2);
    EXPECT_EQ(mDesktop.Records().boxes[boxes].text, "enter pressed");
    EXPECT_EQ(mDesktop.Records().boxes[boxes + 1].text, "channel # has focus");
    EXPECT_EQ(mDesktop.Records().boxes[boxes + 1].caption, "yeah");
    EXPECT_EQ(mDesktop.Records().boxes[boxes + 1].owner, nullptr);
}

} // namespace
