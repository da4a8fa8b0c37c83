#pragma once
// The expansion units' page: their names (each unit's MIDI port name), the
// order of the expansion-unit list, and a unit made to show itself by an LED.

#include "panel/CHyperLink.h"
#include "panel/CMyPropertyPage.h"
#include "platform/mfc/CString.h"
#include "protocol/BrioRecord.h"

#include <cstdint>

namespace panel {

enum : uint32_t { kDialogBrio = 110 };

enum : int32_t {
    kIdcFirstBrioName = 1100, // row i is edit 1100 + i, in list order
    kIdcBrioIdentify = 1386,
    kIdcBrioMoveUp = 1387,
    kIdcBrioMoveDown = 1388,
    kIdcBrioUpdateNames = 1389,
    kIdcBrioRevert = 1390,
    kIdcBrioLink = 1393,
};

inline constexpr int kBrioRows = 15;
// A name sent always keeps a zero byte within its 64.
inline constexpr int kBrioNameLimit = protocol::kBrioNameBytes - 1;
// The LED that identifies a unit, and how long it is off.
inline constexpr uint32_t kIdentifyLed = 91;
inline constexpr uint32_t kIdentifyMilliseconds = 300;

class Brio : public CMyPropertyPage {
public:
    Brio();

    ui::BOOL OnInitDialog() override;
    void DoDataExchange(mfc::CDataExchange* dx) override;
    void OnDevicePresent(bool present) override;
    // The rows from the list's first 15 records.
    void ShowBrioList(const protocol::BrioRecord* records);

    CHyperLink mHyperLink;
    mfc::CString mNames[kBrioRows];
    bool mNamesChanged = false;
    bool mRowFocused = false;
    bool mCanMoveDown = false;
    bool mCanMoveUp = false;
    bool mInitialized = false;
    bool mUnitPresent = false;
    ui::HWND mFocusedEdit = nullptr;

private:
    // Record i of the list the sheet last reported (zero without a sheet).
    protocol::BrioRecord Record(int row) const;
    ui::HWND NameEdit(int row) const;
    // The row whose edit had the focus last; -1 for none.
    int FocusedRow() const;
    void OnIdle();
    void OnUpdateNames();
    void OnIdentify();
    void Swap(int row, int other);
};

// A record's name: up to its first zero byte, at most kBrioNameLimit bytes.
mfc::CString BrioName(const protocol::BrioRecord& record);

} // namespace panel
