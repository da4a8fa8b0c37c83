// The display poll: the revision each time, the text only when it changed,
// the wide text first.
#include "tests/client/support/ClientFixture.h"

#include "protocol/DeviceCommands.h"

using namespace clienttest;

namespace {

// Fixture whose helper scripts a new display text on the main unit.
class PollDisplayTest : public ClientFixture {
protected:
    // Writes every display cell of the main unit from text, padding with spaces past its end and
    // dropping characters beyond the cell count, then bumps the revision so the next poll sees a
    // change.
    void SetText(const std::string& text)
    {
        ScriptedUnit& unit = mMachine.Unit(mMain);
        for (uint32_t i = 0; i < protocol::kDisplayCells; ++i) {
            const char c = i < text.size() ? text[i] : ' ';
            unit.mText.mCells[i] = uint8_t(c);
            // The wide cell holds the same byte zero-extended; casting through uint8_t first keeps
            // characters above 0x7F from sign-extending.
            unit.mTextW.mCells[i] = uint16_t(uint8_t(c));
        }
        // Without this bump PollDisplay reads only the revision and never the text.
        ++unit.mDisplayRevision;
    }
};

std::string Padded(const std::string& text)
{
    // Expects text of at most 110 characters; "ab", for example, gets 108 spaces appended.
    return text + std::string(110 - text.size(), ' ');
}

} // namespace

TEST_F(PollDisplayTest, TheStartTextIsSpacesAndAnIdlePollReadsOnlyTheRevision)
{
    FileUnits(0);
    EXPECT_EQ(std::string(mClient.mDisplayText), Padded(""));
    EXPECT_EQ(std::u16string(mClient.mDisplayTextW), std::u16string(110, u' '));
    mClient.PollDisplay();
    EXPECT_EQ(mMachine.CommandsOn(mMain), std::vector<uint32_t>{protocol::CmdGetDisplayRevision});
    EXPECT_TRUE(mClient.mFired.empty());
}

TEST_F(PollDisplayTest, ARevisionChangeReadsTheTextWideFirstThenNarrow)
{
    struct Case {
        const char* mName;
        bool mWideFails;
        bool mNarrowFails;
        std::vector<uint32_t> mCommands;
        std::vector<Fired> mFired;
    };
    // Each case writes its own name as the text, so the recorded texts show which case produced
    // them.
    const Case cases[] = {
        {"the wide text reads", false, false, {14, 25}, {{"OnDisplayTextW", 0}}},
        {"only the narrow text reads", true, false, {14, 25, 15}, {{"OnDisplayText", 0}}},
        {"neither reads", true, true, {14, 25, 15}, {}},
    };
    FileUnits(0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        ScriptedUnit& unit = mMachine.Unit(mMain);
        // Clears the previous case's faults; an empty Fault makes its command fail.
        unit.mFaults.clear();
        if (c.mWideFails) {
            unit.mFaults[protocol::CmdReadDisplayTextW] = {};
        }
        if (c.mNarrowFails) {
            unit.mFaults[protocol::CmdReadDisplayText] = {};
        }
        SetText(c.mName);
        mMachine.ClearRequests();
        mClient.PollDisplay();
        EXPECT_EQ(mMachine.CommandsOn(mMain), c.mCommands);
        EXPECT_EQ(mClient.Take(), c.mFired);
        mMachine.ClearRequests();
        mClient.PollDisplay();
        // This holds even in the case where both reads failed: the new revision is stored anyway,
        // so the text is not asked for again until the revision moves.
        EXPECT_EQ(mMachine.CommandsOn(mMain), std::vector<uint32_t>{14}) << "the revision is taken as seen";
    }
    // Only the first case got its wide text through, and only the second case fell back to the
    // narrow text.
    ASSERT_EQ(mClient.mTextsW.size(), 1u);
    const std::string wide = Padded("the wide text reads");
    EXPECT_EQ(mClient.mTextsW[0], std::u16string(wide.begin(), wide.end()));
    ASSERT_EQ(mClient.mTexts.size(), 1u);
    EXPECT_EQ(mClient.mTexts[0], Padded("only the narrow text reads"));
    EXPECT_EQ(std::string(mClient.mDisplayText), Padded("only the narrow text reads")) << "a failed read leaves the old text";
}

TEST_F(PollDisplayTest, TheTextsAreAskedWithRoomForTheirNul)
{
    FileUnits(0);
    SetText("x");
    // Failing the wide read forces the narrow read as well, giving three requests.
    mMachine.Unit(mMain).mFaults[protocol::CmdReadDisplayTextW] = {};
    mClient.PollDisplay();
    const std::vector<Request> requests = mMachine.Requests();
    ASSERT_EQ(requests.size(), 3u);
    // 110 cells plus a NUL make 111 units: 222 bytes for the wide read and 111 for the narrow one.
    EXPECT_EQ(requests[1].mOut, 222u);
    EXPECT_EQ(requests[2].mOut, 111u);
    // The terminator sits at index 110, just past the last cell.
    EXPECT_EQ(mClient.mDisplayText[110], '\0');
    EXPECT_EQ(mClient.mDisplayTextW[110], u'\0');
}
