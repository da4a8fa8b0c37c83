#pragma once
// The second firmware-update page: a row per unit with its versions, and
// the updates of every unit or of the older ones. An update stops a unit's
// audio and MIDI, erases a partition, sends the image block by block while
// comparing its CRC with the unit's, finishes the partition and, when every
// unit it touched was updated, restarts the computer.

#include "panel/CColorEdit.h"
#include "panel/CHyperLink.h"
#include "panel/CMyPropertyPage.h"
#include "panel/FirmwareUpdateState.h"
#include "panel/UpdateIds.h"
#include "platform/mfc/CString.h"
#include "platform/win32/Types.h"
#include "protocol/StatusBlock.h"

#include <cstdint>

namespace panel {

inline constexpr int kUpdateRows = 15;
inline constexpr ui::COLORREF kRowUpdating = 0x7F;  // dark red
inline constexpr ui::COLORREF kRowUpdated = 0x7FFF; // orange
inline constexpr const char* kUpdateLinkTarget = "https://www.example.com/vexa/";

class Update2 : public CMyPropertyPage {
public:
    Update2();

    void DoDataExchange(mfc::CDataExchange* dx) override;
    ui::BOOL OnInitDialog() override;
    void OnDevicePresent(bool present) override;

    void UpdateAllUnits() { RunUpdate(false); }
    void UpdateOlderUnits() { RunUpdate(true); }
    // 0 when the partition was finished, else 99.
    uint32_t ProgramPartition(win32::HANDLE handle, const FirmwareImage& image, uint32_t partition);
    void IdentifyUnit();

    bool mInitialized = false;
    bool mUnitPresent = false;
    // None (0) or one of the row edits 1100-1114.
    int mFocusedEdit = 0;
    bool mRowFocused = false;

    CColorEdit mMainRow; // 1115
    CColorEdit mRows[kUpdateRows];
    mfc::CString mMainName;
    mfc::CString mMainVersions;
    mfc::CString mRowNames[kUpdateRows];
    mfc::CString mRowVersions[kUpdateRows];
    mfc::CString mStatusText; // 1396
    CHyperLink mLink;

private:
    void RunUpdate(bool olderOnly);
    // The image checks before any unit is touched; false when one was refused.
    bool CheckImages(FirmwareUpdateState& state);
    // Programs the partitions that qualify; whether it touched the unit and
    // whether all of it succeeded.
    struct UnitOutcome {
        bool touched = false;
        bool failed = false;
    };
    // One unit: the main unit's row, or the rows of the expansion unit with
    // this serial.
    struct UnitRows {
        bool main;
        uint32_t serial;
    };
    UnitOutcome UpdateUnit(win32::HANDLE handle, const protocol::StatusBlock& installed, FirmwareImage& firmware,
                           uint32_t firmwareVersion, FirmwareImage& fpga, uint32_t fpgaVersion, bool olderOnly,
                           UnitRows rows);
    void ColourRows(UnitRows rows, ui::COLORREF colour);
    // A message in 1396, shown at once.
    void ShowStatus(const char* text);
    void Wait(uint32_t milliseconds);
    void RestartComputer();
    void OnIdle();
};

} // namespace panel
