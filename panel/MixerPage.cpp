/*
 * Shows a mixer window of 18 channel strips plus a master level. Slider moves become level and pan
 * values for the owning sheet, and switch clicks become inverted switch states. The members mirror
 * the controls through DoDataExchange: handlers read them with UpdateData(TRUE) before sending,
 * and the Show methods write them and push them out through Refresh. The presence and
 * initialisation flags let OnDevicePresent be called before the window exists, and OnInitDialog
 * replays the stored presence once the controls are there.
 */
#include "panel/MixerPage.h"

#include "panel/CMyPropertySheet.h"
#include "platform/mfc/Runtime.h"
#include "platform/ui/User.h"

namespace panel {

VEXA_IMPLEMENT_DYNCREATE(MixerPage)

namespace {

// Pan position in the middle of the 0 to 255 range; a release with shift held snaps the pan here.
constexpr int kPanCentre = 128;
// Level position set by a release with shift held; the sent level is 255 minus the position, so it
// sends 191.
constexpr int kLevelReset = 64;
// One bit per channel: with 18 channels these are the low 18 bits, 0x3FFFF.
constexpr uint32_t kChannelBits = (1u << kMixerChannels) - 1;

bool ShiftHeld()
{
    // The key state is negative while the key is down, because its high bit is set.
    return ui::GetKeyState(ui::VK_SHIFT) < 0;
}

// Moves the switch states towards the mask, bit by bit, and the mask with them.
void FollowMask(uint32_t wanted, uint32_t& shown, int* states)
{
    // Equal masks leave the array alone, so entries are rewritten only for bits that changed since
    // the last mask.
    if (wanted == shown) {
        return;
    }
    for (int channel = 0; channel < kMixerChannels; ++channel) {
        const uint32_t bit = 1u << channel;
        if ((wanted & bit) != 0 && (shown & bit) == 0) {
            states[channel] = 1;
            shown |= bit;
        } else if ((wanted & bit) == 0 && (shown & bit) != 0) {
            states[channel] = 0;
            shown &= ~bit;
        }
    }
}

} // namespace

MixerPage::MixerPage(CMyPropertySheet* sheet) : CDialog(kDialogMixer), mSheet(sheet)
{
    // Each level position starts at 255, which maps to a sent level of 0.
    for (int32_t& position : mPanPos) {
        position = -1;
    }
    for (int32_t& position : mLevelPos) {
        position = 255;
    }
    // Vertical scrolls come from the level sliders and horizontal ones from the pan sliders,
    // matching their orientations in the template.
    OnMessage(ui::WM_VSCROLL, [this](ui::WPARAM wParam, ui::LPARAM lParam) { return OnLevelScroll(wParam, lParam); });
    OnMessage(ui::WM_HSCROLL, [this](ui::WPARAM wParam, ui::LPARAM lParam) { return OnPanScroll(wParam, lParam); });
    OnCommandId(kIdcMixerHide, [this] { ShowWindow(ui::SW_HIDE); });
    for (int channel = 0; channel < kMixerChannels; ++channel) {
        // Each lambda captures its channel, so button 1840 + i and button 1860 + i both reach
        // OnSwitch with channel i.
        OnCommandId(ui::UINT(kIdcFirstSwitchA + channel), [this, channel] { OnSwitch(true, channel); });
        OnCommandId(ui::UINT(kIdcFirstSwitchB + channel), [this, channel] { OnSwitch(false, channel); });
    }
}

void MixerPage::DoDataExchange(mfc::CDataExchange* dx)
{
    // Each control is bound before its value is exchanged; index 18 of the level arrays is the
    // master.
    for (int i = 0; i < kMixerChannels; ++i) {
        mfc::DDX_Control(dx, kIdcFirstPanSlider + i, mPanSliders[i]);
        mfc::DDX_Control(dx, kIdcFirstLevelSlider + i, mLevelSliders[i]);
        mfc::DDX_Slider(dx, kIdcFirstPanSlider + i, mPanPos[i]);
        mfc::DDX_Slider(dx, kIdcFirstLevelSlider + i, mLevelPos[i]);
        mfc::DDX_Check(dx, kIdcFirstSwitchA + i, mSwitchA[i]);
        mfc::DDX_Check(dx, kIdcFirstSwitchB + i, mSwitchB[i]);
    }
    mfc::DDX_Control(dx, kIdcMasterSlider, mLevelSliders[kMixerChannels]);
    mfc::DDX_Slider(dx, kIdcMasterSlider, mLevelPos[kMixerChannels]);
}

ui::BOOL MixerPage::OnInitDialog()
{
    CDialog::OnInitDialog();
    // Set before OnDevicePresent so the stored presence is applied now that the controls exist.
    mInitialized = true;
    OnDevicePresent(mUnitPresent);
    for (mfc::CSliderCtrl& slider : mLevelSliders) {
        // The range calls skip the redraw; the final UpdateData(FALSE) puts the member positions
        // on the sliders.
        slider.SetRangeMin(0, ui::FALSE);
        slider.SetRangeMax(255, ui::FALSE);
        slider.SetPos(0);
        slider.SetPos(255);
        slider.ClearTics();
        slider.SetTic(65);
        slider.SetTic(64);
    }
    for (mfc::CSliderCtrl& slider : mPanSliders) {
        slider.SetRangeMin(0, ui::FALSE);
        slider.SetRangeMax(255, ui::FALSE);
        slider.SetTic(kPanCentre);
    }
    UpdateData(ui::FALSE);
    return ui::TRUE;
}

void MixerPage::OnDevicePresent(bool present)
{
    mUnitPresent = present;
    // Before OnInitDialog there are no controls, so only the flag is kept for later.
    if (!mInitialized) {
        return;
    }
    const ui::BOOL enable = present ? ui::TRUE : ui::FALSE;
    for (int i = 0; i < kMixerChannels; ++i) {
        // Four controls per strip plus the master are switched; the hide button stays enabled.
        for (int id : {kIdcFirstLevelSlider + i, kIdcFirstPanSlider + i, kIdcFirstSwitchB + i, kIdcFirstSwitchA + i}) {
            ui::EnableWindow(ui::GetDlgItem(m_hWnd, id), enable);
        }
    }
    ui::EnableWindow(ui::GetDlgItem(m_hWnd, kIdcMasterSlider), enable);
}

ui::LRESULT MixerPage::OnLevelScroll(ui::WPARAM wParam, ui::LPARAM lParam)
{
    if (mSheet != nullptr) {
        UpdateData(ui::TRUE);
        // The master's id 1818 gives index 18, still below kMixerLevels, so it is handled as the
        // last level; any other sender falls outside 0 to 18 and sends nothing.
        const int channel = ui::GetDlgCtrlID(reinterpret_cast<ui::HWND>(lParam)) - kIdcFirstLevelSlider;
        if (channel >= 0 && channel < kMixerLevels) {
            // Shift at the release puts the level back to its mark.
            if (ui::LOWORD(wParam) == ui::TB_ENDTRACK && ShiftHeld()) {
                mLevelPos[channel] = kLevelReset;
                // Writes the reset position back to the slider before the value is sent.
                UpdateData(ui::FALSE);
            }
            // The mask keeps the position within 0 to 255 before it is inverted: position 64 sends
            // 191 and position 255 sends 0.
            mSheet->SetMixerLevel(uint32_t(channel), 255 - (uint32_t(mLevelPos[channel]) & 0xFF));
        }
    }
    return Default();
}

ui::LRESULT MixerPage::OnPanScroll(ui::WPARAM wParam, ui::LPARAM lParam)
{
    if (mSheet != nullptr) {
        UpdateData(ui::TRUE);
        const int channel = ui::GetDlgCtrlID(reinterpret_cast<ui::HWND>(lParam)) - kIdcFirstPanSlider;
        if (channel >= 0 && channel < kMixerChannels) {
            if (ui::LOWORD(wParam) == ui::TB_ENDTRACK && ShiftHeld()) {
                mPanPos[channel] = kPanCentre;
                UpdateData(ui::FALSE);
            }
            // Pan is sent without inverting, masked to 0 to 255: a release with shift held sends
            // 128.
            mSheet->SetMixerPan(uint32_t(channel), uint32_t(mPanPos[channel]) & 0xFF);
        }
    }
    return Default();
}

void MixerPage::OnSwitch(bool a, int channel)
{
    if (mSheet == nullptr) {
        return;
    }
    if (a) {
        // The button has already toggled itself, but the member still holds the last exchanged
        // state, so the new state is its inverse: a member of 0 sends 1.
        mSheet->SetMixerSwitchA(uint32_t(channel), mSwitchA[channel] == 0 ? 1 : 0);
    } else {
        mSheet->SetMixerSwitchB(uint32_t(channel), mSwitchB[channel] == 0 ? 1 : 0);
    }
    // The members are not changed here; ShowSwitchStates is what writes them.
    mSheet->PollState();
}

void MixerPage::ShowSwitchStates(uint32_t maskA, uint32_t maskB)
{
    // A switch A that is off shows its switch B on.
    if (maskA != 0) {
        // Example: maskA 0b101 sets every other low bit in maskB, so channel 1 shows B on. A zero
        // maskA leaves maskB as reported.
        maskB |= ~maskA & kChannelBits;
    }
    FollowMask(maskA, mSwitchAMask, mSwitchA);
    FollowMask(maskB, mSwitchBMask, mSwitchB);
    Refresh();
}

void MixerPage::ShowPan(int channel, int value)
{
    // Channels outside the range are ignored; pans stop at 17, while levels also take 18 for the
    // master.
    if (channel < 0 || channel >= kMixerChannels) {
        return;
    }
    mPanPos[channel] = value;
    Refresh();
}

void MixerPage::ShowLevel(int channel, int value)
{
    if (channel < 0 || channel >= kMixerLevels) {
        return;
    }
    // Stored inverted, matching the send side: a reported 191 puts the slider at 64.
    mLevelPos[channel] = 255 - value;
    Refresh();
}

void MixerPage::Refresh()
{
    // The Show methods may run before the dialog exists; the members then hold the values until
    // OnInitDialog's exchange.
    if (mInitialized && m_hWnd != nullptr) {
        UpdateData(ui::FALSE);
        Invalidate(ui::TRUE);
    }
}

} // namespace panel
