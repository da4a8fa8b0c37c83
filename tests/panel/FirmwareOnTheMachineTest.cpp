// The firmware-update page on the machine: images go from files into the
// units' partitions, checked block by block against the unit's CRC, with
// the faults of the unit's flash and of the files.
#include "tests/panel/FirmwareFixture.h"

#include "platform/ui/SystemShutdown.h"

#include <algorithm>

using namespace paneltest;

namespace {

class FirmwareOnTheMachine : public FirmwareFixture {};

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
    const std::vector<sim::UnitAccess> log = unit.Accesses();
    for (size_t i = 0; i < log.size(); ++i) {
        if (log[i].IsWriteOf(offset) && log[i].mValue == value) {
            return i;
        }
    }
    return log.size();
}

} // namespace

TEST_F(FirmwareOnTheMachine, EveryUnitIsFlashedBlockByBlockRowByRowAndTheComputerRestartsOnce)
{
    const std::string main = ImageBytes(20000, 0x00010208);
    const std::string brio = ImageBytes(5, 0x00010209, 7);
    Offer({{Slot::MainFirmware, main, 8}, {Slot::BrioFirmware, brio, 9}});
    ASSERT_NE(Page().mRowNames[0].Str(), "") << "the expansion unit's row";
    EXPECT_EQ(Page().mMainRow.ForeColor(), 0u);

    Press(panel::kIdcUpdateAll);
    ASSERT_TRUE(Desk().RunUntil([&] { return Page().mMainRow.ForeColor() == panel::kRowUpdating; }, 1000));
    EXPECT_EQ(Page().mRows[0].ForeColor(), 0u) << "the main unit first";
    ASSERT_TRUE(Desk().RunUntil([&] { return Page().mRows[0].ForeColor() == panel::kRowUpdating; }, 60000));
    EXPECT_EQ(Page().mMainRow.ForeColor(), panel::kRowUpdated);
    FinishRun();
    EXPECT_EQ(Page().mRows[0].ForeColor(), panel::kRowUpdated);

    std::vector<std::string> expected = EraseTexts("firmware");
    Append(expected, {"Bytes programmed = 8192", "Bytes programmed = 16384", "Bytes programmed = 20000",
                      "Firmware update completed."});
    Append(expected, EraseTexts("firmware"));
    Append(expected, {"Bytes programmed = 5", "Firmware update completed."});
    EXPECT_EQ(StatusTexts(), expected);

    EXPECT_EQ(mMainUnit.WritesTo(protocol::kRegFlashBlockLength), (std::vector<uint32_t>{8192, 8192, 3616}));
    EXPECT_EQ(mExpansionUnit.WritesTo(protocol::kRegFlashBlockLength), std::vector<uint32_t>{8});
    const sim::FlashPartition mainFirmware = mMainUnit.FlashPartitionOf(protocol::kFlashPartitionFirmware);
    EXPECT_EQ(mainFirmware.mState, sim::FlashPartitionState::Finished);
    EXPECT_TRUE(Holds(mainFirmware, main));
    EXPECT_TRUE(Holds(mExpansionUnit.FlashPartitionOf(protocol::kFlashPartitionFirmware), brio)) << "padded with 0xFF";
    EXPECT_EQ(mMainUnit.FlashPartitionOf(protocol::kFlashPartitionFpga).mErases, 0u) << "no FPGA image";

    ASSERT_EQ(Restarts(), 1u);
    EXPECT_EQ(Desk().Records().sessionEnds[0].flags, ui::EWX_REBOOT) << "the ordinary restart, not a forced one";
    EXPECT_FALSE(Sheet()->mUpdateState.mMainFirmwareImage.Present()) << "closed and cleared";
    EXPECT_FALSE(Sheet()->mUpdateState.mBrioFirmwareImage.Present());

    // Audio and MIDI stop before the first erase, as the unit saw it.
    const size_t erase = FirstWrite(mMainUnit, protocol::kRegFlashOpcode, protocol::kFlashOpErase);
    EXPECT_LT(FirstWrite(mMainUnit, protocol::kRegRecordEnable, 0), erase);
    EXPECT_LT(FirstWrite(mMainUnit, protocol::kRegMidiEnable, 0), erase);
    EXPECT_LT(FirstWrite(mExpansionUnit, protocol::kRegMidiEnable, 0),
              FirstWrite(mExpansionUnit, protocol::kRegFlashOpcode, protocol::kFlashOpErase));
}
