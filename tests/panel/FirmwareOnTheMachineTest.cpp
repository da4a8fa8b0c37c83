// The firmware-update page on the machine: images go from files into the
// units' partitions, checked block by block against the unit's CRC, with
// the faults of the unit's flash and of the files.
#include "tests/panel/FirmwareFixture.h"

#include "platform/ui/SystemShutdown.h"

#include <algorithm>
#include <cstring>

using namespace paneltest;

namespace {

// Adds nothing to FirmwareFixture. Each test starts with the main and expansion units plugged in,
// the program running and Update2 on screen.
class FirmwareOnTheMachine : public FirmwareFixture {};

// Builds the status texts of one erase: the "Beginning … erase cycle..." line, then a countdown
// from 7 down to 1. That is eight texts in all, so EraseTexts("firmware") ends with "Waiting for
// Flash erase completion: 1".
std::vector<std::string> EraseTexts(const char* kind)
{
    std::vector<std::string> texts = {std::string("Beginning ") + kind + " erase cycle..."};
    for (int left = 7; left > 0; --left) {
        texts.push_back("Waiting for Flash erase completion: " + std::to_string(left));
    }
    return texts;
}

void Append(std::vector<std::string>& to, const std::vector<std::string>& more) { to.insert(to.end(), more.begin(), more.end()); }

// Where in the unit's log a write first reached `offset` with `value`.
size_t FirstWrite(const sim::Unit& unit, uint32_t offset, uint32_t value)
{
    // Accesses() is held by value. An index into it is a position in the order the unit saw its
    // register accesses, so comparing two indices tells which write came first.
    const std::vector<sim::UnitAccess> log = unit.Accesses();
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].IsWriteOf(offset) && log[i].mValue == value) {
            return i;
        }
    }
    // Not found gives log.size(). A missing earlier write therefore never counts as less than a
    // found later one, and two missing writes compare equal, so EXPECT_LT fails in both cases.
    return log.size();
}

} // namespace

TEST_F(FirmwareOnTheMachine, EveryUnitIsFlashedBlockByBlockRowByRowAndTheComputerRestartsOnce)
{
    // ImageBytes puts 0x00010208 in the first four bytes, little-endian. The offer's 8 is the
    // version placed in the update state. At 20000 bytes the image needs three blocks.
    const std::string main = ImageBytes(20000, 0x00010208);
    // Five bytes are the version word plus one more byte. The seed 7 makes the filler differ from
    // the main image's.
    const std::string brio = ImageBytes(5, 0x00010209, 7);
    Offer({{Slot::MainFirmware, main, 8}, {Slot::BrioFirmware, brio, 9}});
    // A row name for index 0 means the page made a row for the expansion unit.
    ASSERT_NE(Page().mRowNames[0].Str(), "") << "the expansion unit's row";
    // Before any run the main row's colour is 0.
    EXPECT_EQ(Page().mMainRow.ForeColor(), 0u);

    // Press, not Click, so the test can watch the rows change colour while the run is still going.
    Press(panel::kIdcUpdateAll);
    ASSERT_TRUE(Desk().RunUntil([&] { return Page().mMainRow.ForeColor() == panel::kRowUpdating; }, 1000));
    EXPECT_EQ(Page().mRows[0].ForeColor(), 0u) << "the main unit first";
    // The expansion row only turns to kRowUpdating once the main unit is done, and at that point
    // the main row already shows kRowUpdated.
    ASSERT_TRUE(Desk().RunUntil([&] { return Page().mRows[0].ForeColor() == panel::kRowUpdating; }, 60000));
    EXPECT_EQ(Page().mMainRow.ForeColor(), panel::kRowUpdated);
    FinishRun();
    EXPECT_EQ(Page().mRows[0].ForeColor(), panel::kRowUpdated);

    // Byte counts are cumulative over blocks of 8192: 8192, 16384, then 16384 + 3616 = 20000. The
    // expansion unit then repeats the erase texts and takes its 5 bytes in one block.
    std::vector<std::string> expected = EraseTexts("firmware");
    Append(expected, {"Bytes programmed = 8192", "Bytes programmed = 16384", "Bytes programmed = 20000",
                      "Firmware update completed."});
    Append(expected, EraseTexts("firmware"));
    Append(expected, {"Bytes programmed = 5", "Firmware update completed."});
    EXPECT_EQ(StatusTexts(), expected);

    // The block lengths the unit was given: 8192 + 8192 + 3616 = 20000.
    EXPECT_EQ(mMainUnit.WritesTo(protocol::kRegFlashBlockLength), (std::vector<uint32_t>{8192, 8192, 3616}));
    // Five bytes are padded up to the next multiple of four: (5 + 3) & ~3 = 8.
    EXPECT_EQ(mExpansionUnit.WritesTo(protocol::kRegFlashBlockLength), std::vector<uint32_t>{8});
    const sim::FlashPartition mainFirmware = mMainUnit.FlashPartitionOf(protocol::kFlashPartitionFirmware);
    EXPECT_EQ(mainFirmware.mState, sim::FlashPartitionState::Finished);
    EXPECT_TRUE(Holds(mainFirmware, main));
    // Holds also needs bytes 5 to 7 of the partition to read 0xFF, and the write position to sit
    // at 8.
    EXPECT_TRUE(Holds(mExpansionUnit.FlashPartitionOf(protocol::kFlashPartitionFirmware), brio)) << "padded with 0xFF";
    // No FPGA image was offered, so that partition must never have been erased.
    EXPECT_EQ(mMainUnit.FlashPartitionOf(protocol::kFlashPartitionFpga).mErases, 0u) << "no FPGA image";

    // Two units are flashed but the computer restarts only once, after both.
    ASSERT_EQ(Restarts(), 1u);
    EXPECT_EQ(Desk().Records().sessionEnds[0].flags, ui::EWX_REBOOT) << "the ordinary restart, not a forced one";
    // After the run the images are no longer Present in the sheet's state.
    EXPECT_FALSE(Sheet()->mUpdateState.mMainFirmwareImage.Present()) << "closed and cleared";
    EXPECT_FALSE(Sheet()->mUpdateState.mBrioFirmwareImage.Present());

    // Audio and MIDI stop before the first erase, as the unit saw it.
    const size_t erase = FirstWrite(mMainUnit, protocol::kRegFlashOpcode, protocol::kFlashOpErase);
    // Recording and MIDI are turned off by writing 0, and those writes must come before the erase
    // opcode in the unit's own access log.
    EXPECT_LT(FirstWrite(mMainUnit, protocol::kRegRecordEnable, 0), erase);
    EXPECT_LT(FirstWrite(mMainUnit, protocol::kRegMidiEnable, 0), erase);
    EXPECT_LT(FirstWrite(mExpansionUnit, protocol::kRegMidiEnable, 0),
              FirstWrite(mExpansionUnit, protocol::kRegFlashOpcode, protocol::kFlashOpErase));
}

namespace {

// Whether `texts` holds `wanted` in this order (not necessarily adjacent).
bool InOrder(const std::vector<std::string>& texts, const std::vector<std::string>& wanted)
{
    // Each wanted text is searched for after the previous match, and ++at moves past it. A
    // repeated wanted text therefore needs a second occurrence: {"a","b","a"} holds {"a","a"}
    // through indices 0 and 2.
    auto at = texts.begin();
    for (const std::string& text : wanted) {
        at = std::find(at, texts.end(), text);
        if (at == texts.end()) {
            return false;
        }
        ++at;
    }
    return true;
}

size_t CountOf(const std::vector<std::string>& texts, const std::string& text)
{
    return size_t(std::count(texts.begin(), texts.end(), text));
}

// The last text of a run that gave up. When a case does not finish, it must be the final status
// text.
const std::string kFailed = "ERROR: Firmware update failed...computer not restarted.";
const std::string kCrcText = "ERROR: CRC error during programming...FINISH_PARTITION not executed.";
using K = sim::FlashFault::Kind;

// fault runs on the fixture before the images are offered. finished is whether the partition
// reached Finished. erases is how many erases the unit counted.
struct FaultCase {
    const char* name;
    std::function<void(FirmwareFixture&)> fault;
    bool finished;
    uint32_t erases;
    std::vector<std::string> texts; // in this order
    std::vector<uint32_t> blocks;   // the block lengths the unit was given (empty: not looked at)
};

// A failing case names itself.
void PrintTo(const FaultCase& c, std::ostream* os) { *os << c.name; }

class FirmwareFaults : public FirmwareFixture, public ::testing::WithParamInterface<FaultCase> {};

// Corrupting block two once: the first attempt writes two blocks of 8192, reports the CRC error,
// erases again and writes the whole image. That gives 2 erases and the lengths 8192, 8192, 8192,
// 8192, 3616. Corruption on every attempt ends after 10 erases with no finish.
const FaultCase kFaultCases[] = {
    {"BlockTwoCorruptedOnce", [](FirmwareFixture& t) { t.mMainUnit.InjectFlashFault({K::BlockCorrupted, 1, 1, 2}); },
     true, 2,
     {"Bytes programmed = 8192", kCrcText, "Beginning firmware erase cycle...", "Bytes programmed = 8192",
      "Bytes programmed = 16384", "Bytes programmed = 20000", "Firmware update completed."},
     {8192, 8192, 8192, 8192, 3616}},
    {"ABlockCorruptedOnEveryAttempt",
     [](FirmwareFixture& t) { t.mMainUnit.InjectFlashFault({K::BlockCorrupted, 1, 100, 1}); }, false, 10,
     {kCrcText, kFailed}, {}},
    {"AnEraseSlowerThanSevenSecondsOnce",
     [](FirmwareFixture& t) { t.mMainUnit.InjectFlashFault({K::EraseSlow, 1, 1, 1, sim::CyclesFromMilliseconds(8000)}); },
     true, 2,
     {"ERROR: Flash Erase error...terminating.", kCrcText, "Beginning firmware erase cycle...",
      "Firmware update completed."},
     {8192, 8192, 3616}},
    {"AFinishFailingOnce", [](FirmwareFixture& t) { t.mMainUnit.InjectFlashFault({K::FinishFails, 1}); }, true, 2,
     {"Bytes programmed = 20000", "ERROR: Flash finish partition error...terminating.",
      "Beginning firmware erase cycle...", "Firmware update completed."},
     {8192, 8192, 3616, 8192, 8192, 3616}},
    {"TheUnitVanishes", [](FirmwareFixture& t) { t.mMainUnit.SetGone(true); }, false, 0,
     {"ERROR: Flash Erase error...terminating.", kCrcText, "Beginning firmware erase cycle...", kFailed}, {}},
    {"AReadErrorAfterTheCheckIsNeverMet",
     [](FirmwareFixture& t) { t.mDm.mMachine.Files().SetReadFault(FirmwareFixture::PathOf(Slot::MainFirmware), 10000, 1); },
     true, 1, {"Bytes programmed = 20000", "Firmware update completed."}, {8192, 8192, 3616}},
};

} // namespace

TEST_P(FirmwareFaults, EndInARetryOrInAFailureWithoutRestart)
{
    const FaultCase& c = GetParam();
    // A 20000-byte image, so a clean run gives the blocks 8192, 8192, 3616.
    const std::string image = ImageBytes(20000, 0x0001020A);
    // The fault goes in before Offer and Click, so it is in place from the first erase.
    c.fault(*this);
    Offer({{Slot::MainFirmware, image, 0x0A}});
    Click(panel::kIdcUpdateAll);
    const sim::FlashPartition partition = mMainUnit.FlashPartitionOf(protocol::kFlashPartitionFirmware);
    EXPECT_EQ(partition.mState == sim::FlashPartitionState::Finished, c.finished);
    EXPECT_EQ(partition.mErases, c.erases);
    const std::vector<std::string> texts = StatusTexts();
    EXPECT_TRUE(InOrder(texts, c.texts)) << ::testing::PrintToString(texts);
    // An empty blocks list means the case does not check block lengths.
    if (!c.blocks.empty()) {
        EXPECT_EQ(mMainUnit.WritesTo(protocol::kRegFlashBlockLength), c.blocks);
    }
    // A finished run must leave exactly the padded image, restart once, mark the row updated and
    // never show kFailed.
    if (c.finished) {
        EXPECT_TRUE(Holds(partition, image));
        EXPECT_EQ(Restarts(), 1u);
        EXPECT_EQ(Page().mMainRow.ForeColor(), panel::kRowUpdated);
        EXPECT_EQ(CountOf(texts, kFailed), 0u);
    } else {
        // A failed run restarts nothing, keeps the row at kRowUpdating, ends on kFailed and never
        // sends the finish opcode.
        EXPECT_EQ(Restarts(), 0u);
        EXPECT_EQ(Page().mMainRow.ForeColor(), panel::kRowUpdating) << "a unit that failed keeps its row dark red";
        EXPECT_EQ(texts.back(), kFailed);
        const std::vector<uint32_t> opcodes = mMainUnit.FlashOpcodes();
        EXPECT_EQ(std::count(opcodes.begin(), opcodes.end(), protocol::kFlashOpFinish), 0);
    }
}

// Each instance is named by its case's name field, so a failure names the case.
INSTANTIATE_TEST_SUITE_P(Cases, FirmwareFaults, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

namespace {

// A fault held on every attempt: each attempt shows `attempt` (a text ending
// in '*' matches by its beginning) and costs errors until the limit of 20.
struct ErrorCountCase {
    // attempts is the erase count expected. finishesTried says whether every attempt reaches the
    // finish opcode. attempt is the texts of one attempt, repeated for each.
    const char* name;
    sim::FlashFault fault;
    uint32_t attempts;
    bool finishesTried;
    std::vector<std::string> attempt;
};

std::vector<std::string> Attempt(std::vector<std::string> afterErase)
{
    std::vector<std::string> texts = EraseTexts("firmware");
    Append(texts, afterErase);
    return texts;
}

// The counts fit a limit of 20 errors reached by whole attempts: 10 attempts where an attempt
// shows two error texts, 7 where it shows three (7 × 3 = 21 is the first to reach 20), and 20
// where it shows one.
const ErrorCountCase kErrorCountCases[] = {
    {"EraseFails", {K::EraseFails, 1, 100}, 10, false, Attempt({"ERROR: Flash Erase error...terminating.", kCrcText})},
    {"ProgramFailsAtTheSecondBlock", {K::ProgramFails, 1, 100, 2}, 7, false,
     Attempt({"Bytes programmed = 8192", "ERROR: Flash Programming error...terminating.",
              "Bytes programmed = 16384, CRC: computed = *", kCrcText})},
    {"TheSecondBlockCorrupted", {K::BlockCorrupted, 1, 100, 2}, 10, false,
     Attempt({"Bytes programmed = 8192", "Bytes programmed = 16384, CRC: computed = *", kCrcText})},
    {"FinishFails", {K::FinishFails, 1, 100}, 20, true,
     Attempt({"Bytes programmed = 8192", "Bytes programmed = 16384", "Bytes programmed = 20000",
              "ERROR: Flash finish partition error...terminating."})},
};

void PrintTo(const ErrorCountCase& c, std::ostream* os) { *os << c.name; }

class FirmwareErrorCount : public FirmwareFixture, public ::testing::WithParamInterface<ErrorCountCase> {};

// A wanted text ending in '*' compares only the characters before the '*'. A shorter text gives a
// nonzero compare, so it does not match. Any other wanted text must match in full.
bool Matches(const std::string& text, const std::string& wanted)
{
    if (!wanted.empty() && wanted.back() == '*') {
        return text.compare(0, wanted.size() - 1, wanted, 0, wanted.size() - 1) == 0;
    }
    return text == wanted;
}

} // namespace

TEST_P(FirmwareErrorCount, EachAttemptCountsItsErrorsOnceUntilTwenty)
{
    const ErrorCountCase& c = GetParam();
    mMainUnit.InjectFlashFault(c.fault);
    Offer({{Slot::MainFirmware, ImageBytes(20000, 0x0001020E), 0x0E}});
    Click(panel::kIdcUpdateAll);
    EXPECT_EQ(mMainUnit.FlashPartitionOf(protocol::kFlashPartitionFirmware).mErases, c.attempts);
    const std::vector<uint32_t> opcodes = mMainUnit.FlashOpcodes();
    EXPECT_EQ(uint32_t(std::count(opcodes.begin(), opcodes.end(), protocol::kFlashOpFinish)),
              c.finishesTried ? c.attempts : 0u);
    const std::vector<std::string> texts = StatusTexts();
    // One attempt's texts repeat per attempt, plus the final kFailed. For EraseFails that is 10 ×
    // (8 + 2) + 1 = 101; for FinishFails, 20 × (8 + 4) + 1 = 241.
    ASSERT_EQ(texts.size(), c.attempts * c.attempt.size() + 1) << ::testing::PrintToString(texts);
    // i % size maps each text to its place in one attempt. Stopping at texts.size() - 1 leaves out
    // the closing kFailed.
    for (size_t i = 0; i + 1 < texts.size(); ++i) {
        EXPECT_TRUE(Matches(texts[i], c.attempt[i % c.attempt.size()])) << "text " << i << ": " << texts[i];
    }
    EXPECT_EQ(texts.back(), kFailed);
    EXPECT_EQ(Restarts(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, FirmwareErrorCount, ::testing::ValuesIn(kErrorCountCases),
                         [](const ::testing::TestParamInfo<ErrorCountCase>& info) { return std::string(info.param.name); });

TEST_F(FirmwareOnTheMachine, AnImageChangedAfterItsCheckIsNotWhatIsFlashed)
{
    const std::string image = ImageBytes(20000, 0x0001020F);
    Offer({{Slot::MainFirmware, image, 0x0F}});
    Press(panel::kIdcUpdateAll);
    // Countdown value 5 falls inside the first erase, after the images were checked and before any
    // block was written.
    ASSERT_TRUE(Desk().RunUntil(
        [&] { return !StatusTexts().empty() && StatusTexts().back() == "Waiting for Flash erase completion: 5"; }, 60000));
    std::string changed = image;
    // Flipping one bit of byte 9000 changes the second block (bytes 8192 to 16383) of the file on
    // disk.
    changed[9000] = char(changed[9000] ^ 0x01);
    ASSERT_TRUE(mDm.mMachine.Files().Write(PathOf(Slot::MainFirmware), changed));
    FinishRun();
    const sim::FlashPartition partition = mMainUnit.FlashPartitionOf(protocol::kFlashPartitionFirmware);
    EXPECT_EQ(partition.mState, sim::FlashPartitionState::Finished);
    // The partition must hold the original bytes, so the run flashes what it checked rather than
    // rereading the file.
    EXPECT_TRUE(Holds(partition, image)) << "the checked bytes, not the file's new ones";
    EXPECT_EQ(Restarts(), 1u);
}

TEST_F(FirmwareOnTheMachine, ImagesAreCheckedBeforeAnyUnitIsTouched)
{
    const std::string good = ImageBytes(20000, 0x0001020B);
    // One refusal per image kind: an empty image, one 4 bytes over the firmware capacity, a
    // declared size one byte too large, a digest of the good bytes over contents with bit 0x40
    // flipped at byte 5000, and a file with a read fault.
    const struct {
        const char* name;
        ImageOffer offer;
        const char* text;
    } cases[] = {
        {"empty", {Slot::MainFirmware, "", 0x0B}, "ERROR: main firmware image refused: empty...nothing updated."},
        {"too large", {Slot::MainFirmware, ImageBytes(protocol::kFlashFirmwareCapacity + 4, 1), 0x0B},
         "ERROR: main firmware image refused: too large...nothing updated."},
        {"wrong size", [&] { ImageOffer o{Slot::MainFpga, good, 0x0B}; o.declaredSize = good.size() + 1; return o; }(),
         "ERROR: main FPGA image refused: wrong size...nothing updated."},
        {"damaged by one byte",
         [&] { ImageOffer o{Slot::BrioFirmware, good, 0x0B}; o.digestOf = good; o.contents[5000] ^= 0x40; return o; }(),
         "ERROR: expansion firmware image refused: bad checksum...nothing updated."},
        {"unreadable", {Slot::BrioFpga, good, 0x0B}, "ERROR: expansion FPGA image refused: unreadable...nothing updated."},
    };
    // This read fault on the expansion FPGA file is what the "unreadable" case meets.
    mDm.mMachine.Files().SetReadFault(PathOf(Slot::BrioFpga), 100);
    // Clears the accesses made while starting up, so the later checks see only what the runs did.
    mMainUnit.ClearAccesses();
    mExpansionUnit.ClearAccesses();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A good image beside the refused one changes nothing.
        std::vector<ImageOffer> offers = {c.offer};
        // A good main firmware image is offered beside every refused one that isn't itself main
        // firmware. That image must not be flashed either.
        if (c.offer.slot != Slot::MainFirmware) {
            offers.push_back({Slot::MainFirmware, good, 0x0B});
        }
        Offer(offers);
        Click(panel::kIdcUpdateAll);
        EXPECT_EQ(StatusTexts().back(), c.text);
        EXPECT_FALSE(Sheet()->mUpdateState.mMainFirmwareImage.Present());
    }
    // Each run adds exactly one status text, so five cases leave five.
    EXPECT_EQ(StatusTexts().size(), std::size(cases)) << "one text a run";
    for (sim::Unit* unit : {&mMainUnit, &mExpansionUnit}) {
        EXPECT_TRUE(unit->FlashOpcodes().empty()) << "nothing erased";
        EXPECT_TRUE(unit->WritesTo(protocol::kRegMidiEnable).empty()) << "no unit stopped";
    }
    EXPECT_TRUE(mMainUnit.StreamCounts().mStreaming);
    EXPECT_EQ(Restarts(), 0u);
    // After a power cycle the unit reports the ARM version of its identity, so its firmware was
    // not changed.
    PowerCycle(mMainUnit);
    EXPECT_EQ(mMainUnit.Register(protocol::kRegArmVersion), mMainUnit.Identity().mArmVersion);
}

TEST_F(FirmwareOnTheMachine, WithoutUpdateInformationOrImagesNothingIsUpdated)
{
    Offer({{Slot::MainFirmware, ImageBytes(100, 1), 1}}, false);
    Press(panel::kIdcUpdateAll);
    // RunFor, not FinishRun: this refusal starts no wait cursor, so FinishRun's condition would
    // never be met.
    Desk().RunFor(1000);
    EXPECT_EQ(StatusTexts(), std::vector<std::string>{"ERROR: versions file not found."});
    EXPECT_TRUE(App().mWaitCursorCalls.empty());
    // An empty offer keeps versionsFileFound at true, so the run gets as far as finding no image
    // to flash.
    Offer({});
    Click(panel::kIdcUpdateOlder);
    EXPECT_EQ(StatusTexts().back(), "ERROR: Nothing to update.");
    EXPECT_EQ(Restarts(), 0u);
    // At most one MIDI enable write, the one made when the units started.
    EXPECT_TRUE(mMainUnit.WritesTo(protocol::kRegMidiEnable).size() <= 1u) << "only the start's";
}

TEST_F(FirmwareOnTheMachine, UpdateOlderUnitsProgramsOnlyANewerImageThanTheInstalledLowByte)
{
    const struct {
        uint32_t image;
        uint32_t installed;
        bool programs;
    } cases[] = {{7, 0x00020007, false}, {5, 0x0106, false}, {6, 0x0105, true}, {0x0108, 0x00020007, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.image) + " over " + std::to_string(c.installed));
        // The loop's counts build up over the cases, so each case compares differences from the
        // values taken before its own run.
        const size_t erasesBefore = mMainUnit.FlashPartitionOf(1).mErases;
        const size_t stopsBefore = mMainUnit.WritesTo(protocol::kRegMidiEnable).size();
        const size_t restartsBefore = Restarts();
        Offer({{Slot::MainFirmware, ImageBytes(64, c.image), c.image}});
        // Sets the installed version after Offer, so this case's value is in place when the button
        // is clicked.
        OnSheet([&](panel::CMyPropertySheet& sheet) { sheet.mReportedStatus.mArmVersion = c.installed; });
        Click(panel::kIdcUpdateOlder);
        EXPECT_EQ(mMainUnit.FlashPartitionOf(1).mErases - erasesBefore, c.programs ? 1u : 0u);
        EXPECT_EQ(Restarts() - restartsBefore, c.programs ? 1u : 0u);
        if (!c.programs) {
            // (The cases that program come last: a run leaves MIDI stopped.)
            EXPECT_EQ(mMainUnit.WritesTo(protocol::kRegMidiEnable).size(), stopsBefore)
                << "a unit with nothing qualifying is not stopped";
            EXPECT_EQ(StatusTexts().back(), "ERROR: Nothing to update.");
        }
    }
}

TEST_F(FirmwareOnTheMachine, ARefusedShutdownPrivilegeEndsTheRunSilently)
{
    // The run flashes the unit and reports completion, but with the privilege refused no restart
    // is recorded and no error text is shown.
    Desk().Records().shutdownPrivilegeRefused = true;
    Offer({{Slot::MainFirmware, ImageBytes(100, 0x0001020C), 0x0C}});
    Click(panel::kIdcUpdateAll);
    EXPECT_EQ(StatusTexts().back(), "Firmware update completed.");
    EXPECT_EQ(Restarts(), 0u);
    EXPECT_EQ(mMainUnit.FlashPartitionOf(1).mState, sim::FlashPartitionState::Finished);
}

TEST_F(FirmwareOnTheMachine, Update1ShowsTheSheetsTextsAndTurnsCancelIntoClose)
{
    OnSheet([](panel::CMyPropertySheet& sheet) {
        // Fills the whole buffer and writes no terminator. The page must still show exactly 128
        // 'x' characters.
        std::memset(sheet.mUpdateState.mUpdateText1, 'x', sizeof sheet.mUpdateState.mUpdateText1); // no terminator
        std::strcpy(sheet.mUpdateState.mUpdateText2, "Second text");
    });
    // Tab index 3, the one before Update2, shows Update1, which creates its window.
    ASSERT_EQ(mInput.Choose(Item(Sheet()->m_hWnd, mfc::AFX_IDC_TAB_CONTROL), 3), "");
    const ui::HWND page = Sheet()->mCarriedPages[0]->m_hWnd;
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(Desk().Find(Item(page, panel::kIdcUpdateText1))->text, std::string(128, 'x'));
    EXPECT_EQ(Desk().Find(Item(page, panel::kIdcUpdateText2))->text, "Second text");
    // Showing Update1 set the sheet's mCancelToClose.
    EXPECT_TRUE(Sheet()->mCancelToClose);
}

TEST_F(FirmwareOnTheMachine, AnImageOfWholeBlocksEndsWithAnEmptyBlock)
{
    // 16384 = 2 × 8192, so the image fills two whole blocks. A third block of length 0 follows,
    // and its status text repeats 16384.
    const std::string image = ImageBytes(16384, 0x0001020D);
    Offer({{Slot::MainFirmware, image, 0x0D}});
    Click(panel::kIdcUpdateAll);
    EXPECT_EQ(mMainUnit.WritesTo(protocol::kRegFlashBlockLength), (std::vector<uint32_t>{8192, 8192, 0}));
    EXPECT_TRUE(InOrder(StatusTexts(), {"Bytes programmed = 16384", "Bytes programmed = 16384", "Firmware update completed."}));
    EXPECT_TRUE(Holds(mMainUnit.FlashPartitionOf(1), image));
    EXPECT_EQ(Restarts(), 1u);
}
