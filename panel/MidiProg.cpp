#include "panel/MidiProg.h"

#include "panel/PanelIds.h"
#include "platform/mfc/Runtime.h"

namespace panel {

VEXA_IMPLEMENT_DYNCREATE(MidiProg)

MidiProg::MidiProg() : CMyPropertyPage(kDialogMidiProg) {}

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
    mNumberSpin.SetRange32(0, 127);
    mNumberSpin.SetPos(0);
    mChannelSpin.SetRange32(1, 16);
    mChannelSpin.SetPos(1);
    mNumberEdit.SetFocus();
    mInitialised = true;
    mSkipSelection = true;
    return ui::FALSE;
}

void MidiProg::OnDevicePresent(bool present)
{
    mPresent = present;
}

void MidiProg::SetMapping(uint32_t word)
{
    mMapping = word;
    if (m_hWnd != nullptr) {
        Invalidate(ui::TRUE);
    }
}

} // namespace panel
