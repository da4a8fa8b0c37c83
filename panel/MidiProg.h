#pragma once
// The MIDI Programming page: what one surface control sends while the unit
// is in MIDI programming mode.

#include "panel/CEnterEdit.h"
#include "panel/CMyPropertyPage.h"
#include "platform/mfc/Controls.h"

#include <cstdint>

namespace panel {

// A control being programmed, but no control named: shown, not editable.
inline constexpr uint32_t kUnnamedProgramming = 0x10080;

class MidiProg : public CMyPropertyPage {
public:
    MidiProg();

    void DoDataExchange(mfc::CDataExchange* dx) override;
    ui::BOOL OnInitDialog() override;
    void OnDevicePresent(bool present) override;
    void SetMapping(uint32_t word);

    // Nothing calls these two.
    ui::LRESULT InvalidateGiven(ui::HWND window);
    bool FieldInRange(int id);

    mfc::CStatic mHint;
    mfc::CStatic mControlLabel;
    mfc::CStatic mControlName;
    mfc::CStatic mBankLabel;
    mfc::CStatic mBankName;
    mfc::CButton mActionGroup;
    mfc::CButton mController;
    mfc::CButton mToggledController;
    mfc::CButton mNoteOnOff;
    mfc::CStatic mNumberLabel;
    CEnterEdit mNumberEdit;
    mfc::CSpinButtonCtrl mNumberSpin;
    mfc::CButton mChannelGroup;
    CEnterEdit mChannelEdit;
    mfc::CSpinButtonCtrl mChannelSpin;
    mfc::CButton mPortGroup;
    mfc::CStatic mPortLabels[4];
    mfc::CButton mPort1;
    mfc::CButton mPort2;
    mfc::CButton mPortVp1;
    mfc::CButton mPortVp2;
    mfc::CButton mPortBit14;
    mfc::CButton mPortBit15;

    bool mInitialised = false;
    bool mPresent = false;
    uint32_t mMapping = 0;
    bool mSkipSelection = false;

private:
    void MapHandlers();
    void ApplyVisibility();
    void RefreshDisplay();
    // A field's number to `text` when it differs from `value`.
    void ShowFieldNumber(CEnterEdit& field, int value);
    void SelectField(CEnterEdit& field);
    // The unit gets the word and echoes it at once; the page's own word
    // changes only with the echo.
    void SendMapping(uint32_t word);
    void OnBitClick(mfc::CButton& box, uint32_t bit);
    void OnAssignmentClick(uint32_t assignment);
    void OnNumberDelta(ui::NMHDR* header, ui::LRESULT* result);
    void OnChannelDelta(ui::NMHDR* header, ui::LRESULT* result);
    ui::LRESULT OnEditComplete(ui::WPARAM id);
    ui::LRESULT OnPageChar(ui::WPARAM character);
};

} // namespace panel
