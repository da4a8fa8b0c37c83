// The update runs: the images checked before any unit is touched, each unit
// stopped and its partitions programmed, and the restart only after a run
// in which nothing failed.
#include "panel/Update2.h"

#include "client/TarroBaseDriverInterface.h"
#include "panel/CMyPropertySheet.h"
#include "panel/FirmwareImageCheck.h"
#include "protocol/UnitRegisters.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace panel {

namespace {

// The erase is given seven one-second waits, each shown as a countdown, before its status is read.
constexpr uint32_t kEraseSeconds = 7;
constexpr uint32_t kErrorPauseMilliseconds = 2000;
constexpr uint32_t kCrcPauseMilliseconds = 500;
constexpr uint32_t kFinishMilliseconds = 22;
// The attempt loop for one partition stops once 20 errors have been counted.
constexpr int kErrorLimit = 20;

// The flash status word is reduced to its state field and compared with the done state.
bool Done(uint32_t status) { return protocol::FlashStatusState(status) == protocol::kFlashStateDone; }

// Whether an image's version is above the installed word's low byte.
bool Newer(uint32_t imageVersion, uint32_t installed) { return imageVersion > (installed & 0xFF); }

} // namespace

// Images absent from the state are skipped. The first image that FirmwareImageRefusal refuses for
// its partition's capacity stops the check, with a status message naming the image and the reason.
bool Update2::CheckImages(FirmwareUpdateState& state)
{
    const struct {
        FirmwareImage* image;
        const char* name;
        uint32_t capacity;
    } images[] = {
        {&state.mMainFirmwareImage, "main firmware", protocol::kFlashFirmwareCapacity},
        {&state.mMainFpgaImage, "main FPGA", protocol::kFlashFpgaCapacity},
        {&state.mBrioFirmwareImage, "expansion firmware", protocol::kFlashFirmwareCapacity},
        {&state.mBrioFpgaImage, "expansion FPGA", protocol::kFlashFpgaCapacity},
    };
    for (const auto& entry : images) {
        if (!entry.image->Present()) {
            continue;
        }
        if (const char* refusal = FirmwareImageRefusal(*entry.image, entry.capacity)) {
            char text[128];
            std::snprintf(text, sizeof text, "ERROR: %s image refused: %s...nothing updated.", entry.name, refusal);
            ShowStatus(text);
            return false;
        }
    }
    return true;
}

void Update2::RunUpdate(bool olderOnly)
{
    CMyPropertySheet* sheet = GetSheet();
    if (sheet == nullptr) {
        return;
    }
    FirmwareUpdateState& state = sheet->mUpdateState;
    // Without the versions file the run stops before the wait cursor or the image checks.
    if (!state.mVersionsFileFound) {
        ShowStatus("ERROR: versions file not found.");
        return;
    }
    // The wait cursor covers the checks and every unit's programming.
    BeginWaitCursor();
    if (!CheckImages(state)) {
        EndWaitCursor();
        // The images are closed on this path as well as after the units are done.
        state.CloseImages();
        return;
    }
    bool updated = false;
    bool failed = false;
    // The main unit goes first, then each expansion unit with an open handle, in handle-list
    // order; one unit's failure does not stop the others.
    if (sheet->mMainHandle != client::kNoHandle) {
        const UnitOutcome outcome =
            UpdateUnit(sheet->mMainHandle, sheet->mReportedStatus, state.mMainFirmwareImage, state.mMainFirmwareVersion,
                       state.mMainFpgaImage, state.mMainFpgaVersion, olderOnly, UnitRows{true, 0});
        // A unit counts as updated only when something was programmed and nothing failed; both
        // flags only ever turn on.
        updated = updated || (outcome.touched && !outcome.failed);
        failed = failed || outcome.failed;
    }
    for (int i = 0; i < kUpdateRows; ++i) {
        if (sheet->mBrioHandleList[i] == client::kNoHandle) {
            continue;
        }
        const protocol::StatusBlock& installed = sheet->mBrioStatus[i];
        const UnitOutcome outcome =
            UpdateUnit(sheet->mBrioHandleList[i], installed, state.mBrioFirmwareImage, state.mBrioFirmwareVersion,
                       state.mBrioFpgaImage, state.mBrioFpgaVersion, olderOnly, UnitRows{false, installed.mSerial});
        updated = updated || (outcome.touched && !outcome.failed);
        failed = failed || outcome.failed;
    }
    EndWaitCursor();
    state.CloseImages();
    // A failure anywhere wins: the computer restarts only when at least one unit was updated and
    // none failed.
    if (failed) {
        // The messages stay; the units that failed keep their rows dark red.
        ShowStatus("ERROR: Firmware update failed...computer not restarted.");
    } else if (updated) {
        RestartComputer();
    } else {
        ShowStatus("ERROR: Nothing to update.");
    }
}

Update2::UnitOutcome Update2::UpdateUnit(win32::HANDLE handle, const protocol::StatusBlock& installed,
                                         FirmwareImage& firmware, uint32_t firmwareVersion, FirmwareImage& fpga,
                                         uint32_t fpgaVersion, bool olderOnly, UnitRows rows)
{
    // With olderOnly, an image is used only if its version exceeds the installed word's low byte:
    // version 5 over 0x0104 qualifies, over 0x0105 it does not.
    const bool doFirmware = firmware.Present() && (!olderOnly || Newer(firmwareVersion, installed.mArmVersion));
    const bool doFpga = fpga.Present() && (!olderOnly || Newer(fpgaVersion, installed.mFpgaVersion));
    UnitOutcome outcome;
    if (!doFirmware && !doFpga) {
        return outcome;
    }
    CMyPropertySheet* sheet = GetSheet();
    outcome.touched = true;
    ColourRows(rows, kRowUpdating);
    // The unit's enable flags are cleared before either partition is erased.
    sheet->SetEnableFlags(handle, 0);
    if (doFirmware && ProgramPartition(handle, firmware, protocol::kFlashPartitionFirmware) != 0) {
        outcome.failed = true;
    }
    // The FPGA partition is still programmed when the firmware partition failed.
    if (doFpga && ProgramPartition(handle, fpga, protocol::kFlashPartitionFpga) != 0) {
        outcome.failed = true;
    }
    // A failed unit keeps the dark red of kRowUpdating.
    if (!outcome.failed) {
        ColourRows(rows, kRowUpdated);
    }
    return outcome;
}

// Colours the main row, or every row whose reported serial matches, which may be several rows or
// none.
void Update2::ColourRows(UnitRows rows, ui::COLORREF colour)
{
    if (rows.main) {
        mMainRow.SetForeColor(colour);
        return;
    }
    const protocol::BrioList& list = GetSheet()->mReportedBrioList;
    for (int i = 0; i < kUpdateRows; ++i) {
        if (list.mRecords[i].mSerial == rows.serial) {
            mRows[i].SetForeColor(colour);
        }
    }
}

uint32_t Update2::ProgramPartition(win32::HANDLE handle, const FirmwareImage& image, uint32_t partition)
{
    CMyPropertySheet* sheet = GetSheet();
    const bool firmware = partition == protocol::kFlashPartitionFirmware;
    const std::vector<uint8_t>& bytes = image.mChecked;
    char text[128];
    int errors = 0;
    bool finished = false;
    // Each pass erases, sends every block and finishes the partition; a failure anywhere repeats
    // the whole pass from the erase.
    while (!finished && errors < kErrorLimit) {
        ShowStatus(firmware ? "Beginning firmware erase cycle..." : "Beginning FPGA erase cycle...");
        sheet->StartFlashErase(handle, partition);
        for (uint32_t left = kEraseSeconds; left > 0; --left) {
            std::snprintf(text, sizeof text, "Waiting for Flash erase completion: %d", int(left));
            ShowStatus(text);
            Wait(1000);
        }
        bool failed = false;
        if (!Done(sheet->ReadFlashStatus(handle))) {
            ShowStatus("ERROR: Flash Erase error...terminating.");
            Wait(kErrorPauseMilliseconds);
            ++errors;
            failed = true;
        }
        if (!failed) {
            // Each attempt sends the checked image from its start, a short
            // block padded with erased flash's 0xFF; an image of whole blocks
            // ends with an empty one.
            uint16_t crc = 0;
            // crc restarts at 0 with each attempt and is handed to each ProgramFlashBlock call by
            // pointer, then compared with the CRC in the unit's status.
            size_t sent = 0;
            uint32_t got = 0;
            do {
                uint32_t words[protocol::kFlashBlockBytes / 4];
                got = uint32_t(std::min<size_t>(bytes.size() - sent, protocol::kFlashBlockBytes));
                std::memcpy(words, bytes.data() + sent, got);
                sent += got;
                // The length is rounded up to whole 32-bit words: 10 bytes give 12, and the two
                // extra bytes are set to 0xFF.
                const uint32_t length = (got + 3) & ~3u;
                std::memset(reinterpret_cast<uint8_t*>(words) + got, 0xFF, length - got);
                sheet->ProgramFlashBlock(handle, words, length, &crc);
                // 20 ms per 1000 bytes plus 20 ms: a 12-byte block waits 20 ms, a 1024-byte block
                // 40 ms.
                Wait(length * 20 / 1000 + 20);
                const uint32_t status = sheet->ReadFlashStatus(handle);
                if (!Done(status)) {
                    ShowStatus("ERROR: Flash Programming error...terminating.");
                    Wait(kErrorPauseMilliseconds);
                    ++errors;
                    failed = true;
                }
                // A matching CRC reports the running byte count; a mismatch shows both values and
                // ends the block loop.
                const uint16_t returned = protocol::FlashStatusCrc(status);
                if (returned != crc) {
                    failed = true;
                    ++errors;
                    std::snprintf(text, sizeof text, "Bytes programmed = %d, CRC: computed = %x, returned = %x",
                                  int(sent), unsigned(crc), unsigned(returned));
                    ShowStatus(text);
                    Wait(kCrcPauseMilliseconds);
                } else {
                    std::snprintf(text, sizeof text, "Bytes programmed = %d", int(sent));
                    ShowStatus(text);
                }
            } while (got == protocol::kFlashBlockBytes && !failed);
        }
        // The partition is finished only after every block was sent with matching status and CRC;
        // a finish that is not done counts an error and repeats the pass.
        if (!failed) {
            sheet->FinishFlashPartition(handle);
            Wait(kFinishMilliseconds);
            if (Done(sheet->ReadFlashStatus(handle))) {
                ShowStatus(firmware ? "Firmware update completed." : "FPGA update completed.");
                Wait(kErrorPauseMilliseconds);
                finished = true;
            } else {
                ShowStatus("ERROR: Flash finish partition error...terminating.");
                Wait(kErrorPauseMilliseconds);
                ++errors;
            }
        }
        if (failed) {
            ShowStatus("ERROR: CRC error during programming...FINISH_PARTITION not executed.");
            Wait(kErrorPauseMilliseconds);
            ++errors;
        }
    }
    return finished ? 0 : 99;
}

} // namespace panel
