/*
 * Sets up the MIDI Programming page and its entry points. The word last reported by the unit is
 * kept in mMapping, and presence in mPresent. SetMapping and OnDevicePresent both redraw through
 * RefreshDisplay, which does nothing until OnInitDialog sets mInitialised. The edit handlers build
 * new words from mMapping and send them.
 */
#include "panel/MidiProg.h"

#include "panel/FieldNumber.h"
#include "panel/PanelIds.h"
#include "platform/mfc/Runtime.h"
#include "platform/ui/Painting.h"
#include "platform/ui/User.h"

namespace panel {

VEXA_IMPLEMENT_DYNCREATE(MidiProg)

MidiProg::MidiProg() : CMyPropertyPage(kDialogMidiProg)
{
    MapHandlers();
}

void MidiProg::DoDataExchange(mfc::CDataExchange* dx)
{
    mfc::DDX_Control(dx, kIdcHint, mHint);
    mfc::DDX_Control(dx, kIdcControlLabel, mControlLabel);
    mfc::DDX_Control(dx, kIdcControlName, mControlName);
    mfc::DDX_Control(dx, kIdcBankLabel, mBankLabel);
    mfc::DDX_Control(dx, kIdcBankName, mBankName);
    mfc::DDX_Control(dx, kIdcActionGroup, mActionGroup);
    mfc::DDX_Control(dx, kIdcController, mController);
    mfc::DDX_Control(dx, kIdcToggledController, mToggledController);
    mfc::DDX_Control(dx, kIdcNoteOnOff, mNoteOnOff);
    mfc::DDX_Control(dx, kIdcNumberLabel, mNumberLabel);
    mfc::DDX_Control(dx, kIdcNumberEdit, mNumberEdit);
    mfc::DDX_Control(dx, kIdcNumberSpin, mNumberSpin);
    mfc::DDX_Control(dx, kIdcChannelGroup, mChannelGroup);
    mfc::DDX_Control(dx, kIdcChannelEdit, mChannelEdit);
    mfc::DDX_Control(dx, kIdcChannelSpin, mChannelSpin);
    mfc::DDX_Control(dx, kIdcPortGroup, mPortGroup);
    const int labels[] = {kIdcPort1Label, kIdcPort2Label, kIdcVp1Label, kIdcVp2Label};
    for (int i = 0; i < 4; ++i) {
        mfc::DDX_Control(dx, labels[i], mPortLabels[i]);
    }
    mfc::DDX_Control(dx, kIdcPort1, mPort1);
    mfc::DDX_Control(dx, kIdcPort2, mPort2);
    mfc::DDX_Control(dx, kIdcPortVp1, mPortVp1);
    mfc::DDX_Control(dx, kIdcPortVp2, mPortVp2);
    mfc::DDX_Control(dx, kIdcPortBit14, mPortBit14);
    mfc::DDX_Control(dx, kIdcPortBit15, mPortBit15);
}

ui::BOOL MidiProg::OnInitDialog()
{
    CMyPropertyPage::OnInitDialog();
    // The ranges follow the word's fields: the number uses 7 bits, 0 to 127.
    mNumberSpin.SetRange32(0, 127);
    mNumberSpin.SetPos(0);
    // The channel is shown as 1 to 16 and stored as 0 to 15 in bits 8 to 11.
    mChannelSpin.SetRange32(1, 16);
    mChannelSpin.SetPos(1);
    mNumberEdit.SetFocus();
    mInitialised = true;
    RefreshDisplay();
    // The first fill of the fields after this leaves their text unselected.
    mSkipSelection = true;
    // FALSE because focus was already set on the number field; TRUE would move it to the first
    // control.
    return ui::FALSE;
}

void MidiProg::OnDevicePresent(bool present)
{
    mPresent = present;
    RefreshDisplay();
}

void MidiProg::SetMapping(uint32_t word)
{
    mMapping = word;
    // The word is stored exactly as reported, and each echo from the unit redraws the page.
    RefreshDisplay();
}

ui::LRESULT MidiProg::InvalidateGiven(ui::HWND window)
{
    // TRUE also erases the background when the window repaints.
    ui::InvalidateRect(window, nullptr, ui::TRUE);
    return 0;
}

// Only the upper limit is tested, so a channel field reading "17" gives false. Any id other than
// the two fields gives false.
bool MidiProg::FieldInRange(int id)
{
    mfc::CString text;
    if (id == kIdcNumberEdit) {
        mNumberEdit.GetWindowText(text);
        return ReadFieldNumber(text) <= 127;
    }
    if (id == kIdcChannelEdit) {
        mChannelEdit.GetWindowText(text);
        return ReadFieldNumber(text) <= 16;
    }
    return false;
}

} // namespace panel
