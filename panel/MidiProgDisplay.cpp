// What the MIDI Programming page shows of the word the unit reported.
#include "panel/MidiProg.h"

#include "panel/CMyPropertySheet.h"
#include "panel/FieldNumber.h"
#include "panel/PanelIds.h"
#include "platform/ui/User.h"
#include "protocol/MidiMapping.h"

#include <string>

namespace panel {

namespace {

// Shown when the unit is present but not in programming mode.
constexpr const char* kHintText = "Enter MIDI programming mode by pressing SHIFT + MIDI CTRL on the Vexa.";

// These controls are shown and hidden together with programming mode. mHint is not in the list, so
// it stays visible to carry its messages. The bit 14 and 15 boxes are not in it either, so
// ApplyVisibility leaves them as the dialog made them.
constexpr int kProgrammingControls[] = {
    kIdcControlLabel, kIdcBankLabel,  kIdcActionGroup, kIdcChannelGroup, kIdcPortGroup,         kIdcPort1Label,
    kIdcPort2Label,   kIdcVp1Label,   kIdcVp2Label,    kIdcControlName,  kIdcBankName,          kIdcToggledController,
    kIdcNoteOnOff,    kIdcController, kIdcNumberLabel, kIdcNumberEdit,   kIdcNumberSpin,        kIdcChannelEdit,
    kIdcChannelSpin,  kIdcPort1,      kIdcPort2,       kIdcPortVp1,      kIdcPortVp2,
};

void SetCheck(mfc::CButton& box, bool on)
{
    box.SetCheck(on ? int(ui::BST_CHECKED) : int(ui::BST_UNCHECKED));
}

// For example, Bit(0x3000, 12) and Bit(0x3000, 13) are true.
bool Bit(uint32_t word, int bit)
{
    return ((word >> bit) & 1) != 0;
}

} // namespace

void MidiProg::ApplyVisibility()
{
    CMyPropertySheet* sheet = GetSheet();
    // Three cases result. Without a unit or outside programming mode, the controls are hidden.
    // With kUnnamedProgramming they are shown but disabled. Otherwise they are enabled.
    const bool programming = (mMapping & protocol::kMappingProgrammingMode) != 0;
    const bool shown = mPresent && programming;
    const bool enabled = shown && mMapping != kUnnamedProgramming;
    // The toggled and note assignments are enabled only for codes the sheet does not call
    // continuous.
    const bool button = sheet != nullptr && !sheet->IsContinuousCode(mMapping);
    mHint.SetWindowText(!mPresent ? "Vexa Not Available" : programming ? "" : kHintText);
    // Hiding or disabling a focused field completes its entry: the word is
    // already the new one, so that entry sends nothing it should not.
    for (int id : kProgrammingControls) {
        const ui::HWND control = ui::GetDlgItem(m_hWnd, id);
        ui::ShowWindow(control, shown ? ui::SW_SHOWNORMAL : ui::SW_HIDE);
        const bool buttonOnly = id == kIdcToggledController || id == kIdcNoteOnOff;
        ui::EnableWindow(control, enabled && (!buttonOnly || button) ? ui::TRUE : ui::FALSE);
    }
}

void MidiProg::RefreshDisplay()
{
    if (!mInitialised) {
        return;
    }
    ApplyVisibility();
    CMyPropertySheet* sheet = GetSheet();
    // These are the same conditions that left the controls hidden or disabled, so nothing more is
    // filled in for them.
    if (sheet == nullptr || !mPresent || (mMapping & protocol::kMappingProgrammingMode) == 0 || mMapping == kUnnamedProgramming) {
        return;
    }
    const char* name = sheet->GetControlName(mMapping);
    mControlName.SetWindowText(name == nullptr ? "" : name);
    mBankName.SetWindowText(sheet->GetControlBankName(mMapping));
    const bool toggled = sheet->IsToggledControllerAssignment(mMapping);
    const bool controller = sheet->IsControllerAssignment(mMapping);
    SetCheck(mToggledController, toggled);
    SetCheck(mNoteOnOff, sheet->IsNoteAssignment(mMapping));
    SetCheck(mController, controller);
    // The number field's label follows the assignment kind.
    mNumberLabel.SetWindowText(controller || toggled ? "Controller" : "MIDI Note");
    if (name == nullptr) {
        // No such control on this hardware.
        mNumberEdit.SetWindowText("");
        mChannelEdit.SetWindowText("");
        for (mfc::CButton* box : {&mPort1, &mPort2, &mPortBit14, &mPortBit15, &mPortVp1, &mPortVp2}) {
            SetCheck(*box, false);
        }
        return;
    }
    // A word ending in 0x305 shows number 5 and channel 4 (3 + 1).
    ShowFieldNumber(mNumberEdit, int(mMapping & 0x7F));
    ShowFieldNumber(mChannelEdit, int((mMapping >> 8) & 0xF) + 1);
    // Cleared after the two fields, so only one refresh after initialisation skips the selection.
    mSkipSelection = false;
    SetCheck(mPort1, Bit(mMapping, 12));
    SetCheck(mPort2, Bit(mMapping, 13));
    SetCheck(mPortBit14, Bit(mMapping, 14));
    SetCheck(mPortBit15, Bit(mMapping, 15));
    // This uses the same bit choice as the Vp1 click handler: bit 23 for continuous codes, bit 19
    // otherwise.
    SetCheck(mPortVp1, Bit(mMapping, sheet->IsContinuousCode(mMapping) ? 23 : 19));
    SetCheck(mPortVp2, Bit(mMapping, 26));
}

void MidiProg::ShowFieldNumber(CEnterEdit& field, int value)
{
    mfc::CString text;
    field.GetWindowText(text);
    // Rewriting only on a change keeps a poll that repeats the same word from resetting the text
    // the user is typing in.
    if (ReadFieldNumber(text) == value) {
        return;
    }
    field.SetWindowText(std::to_string(value).c_str());
    if (!mSkipSelection) {
        // The new value is selected, so typing replaces it.
        SelectField(field);
    }
}

void MidiProg::SelectField(CEnterEdit& field)
{
    // Selects all of the text; EM_SCROLLCARET then brings the caret into view.
    field.SetSel(0, -1);
    field.SendMessage(ui::EM_SCROLLCARET);
}

} // namespace panel
