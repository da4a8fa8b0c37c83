/*
 * A page of 18 checkboxes, nine input pairs then nine output pairs, choosing which channel pairs
 * stream continuously. A click changes two bits of the page's input or output mask, sends the
 * whole mask to the sheet at its offset in the settings block, then asks the sheet to poll. Masks
 * reported by the unit come back through SetInputMask and SetOutputMask.
 */
#include "panel/QuickStart.h"

#include "platform/mfc/Runtime.h"
#include "platform/ui/User.h"
#include "protocol/SettingsBlock.h"

#include <cstddef>

namespace panel {

VEXA_IMPLEMENT_DYNCREATE(QuickStart)

QuickStart::QuickStart() : CMyPropertyPage(kDialogQuickStart)
{
    for (int i = 0; i < kStreamBoxes; ++i) {
        // Box i reaches OnBoxClick(i); boxes 0 to 8 are inputs and 9 to 17 are outputs.
        OnControl(ui::BN_CLICKED, ui::UINT(kIdcFirstStreamBox + i), [this, i] { OnBoxClick(i); });
    }
}

void QuickStart::DoDataExchange(mfc::CDataExchange* dx)
{
    for (int i = 0; i < kStreamBoxes; ++i) {
        mfc::DDX_Check(dx, kIdcFirstStreamBox + i, mChecks[i]);
    }
}

ui::BOOL QuickStart::OnInitDialog()
{
    CMyPropertyPage::OnInitDialog();
    mInitialised = true;
    OnDevicePresent(mPresent);
    return ui::TRUE;
}

void QuickStart::OnDevicePresent(bool present)
{
    mPresent = present;
    if (!mInitialised) {
        return;
    }
    // The hidden boxes too: they are never shown, but stay in step.
    for (int i = 0; i < kStreamBoxes; ++i) {
        ui::EnableWindow(ui::GetDlgItem(m_hWnd, kIdcFirstStreamBox + i), present ? ui::TRUE : ui::FALSE);
    }
}

void QuickStart::OnBoxClick(int index)
{
    // Reads the control itself, because mChecks still holds the state from the last exchange.
    const bool checked = ui::SendMessage(ui::GetDlgItem(m_hWnd, kIdcFirstStreamBox + index), ui::BM_GETCHECK, 0, 0) ==
                         ui::LRESULT(ui::BST_CHECKED);
    // The member follows the box, so that a refresh before the echo keeps it.
    mChecks[index] = checked ? 1 : 0;
    const bool input = index < kStreamPairs;
    // Example: box 10 is output pair 1, and 3 << 2 sets bits 2 and 3, giving 0xC.
    const uint32_t pair = 3u << (2 * (input ? index : index - kStreamPairs));
    uint32_t& mask = input ? mInputMask : mOutputMask;
    mask = checked ? mask | pair : mask & ~pair;
    // The whole mask is sent, not only the pair that changed.
    SetSheetParameter(uint32_t(input ? offsetof(protocol::SettingsBlock, mInputStreamMask) : offsetof(protocol::SettingsBlock, mOutputStreamMask)),
                      mask);
    PollSheet();
}

namespace {

// Pair k uses bits 2k and 2k + 1; either bit checks its box.
void MaskToChecks(uint32_t mask, int* checks)
{
    for (int k = 0; k < kStreamPairs; ++k) {
        // Example: mask 0x4 checks pair 1, because bit 2 alone is enough.
        checks[k] = ((mask >> (2 * k)) & 3) != 0 ? 1 : 0;
    }
}

} // namespace

void QuickStart::SetInputMask(uint32_t mask)
{
    mInputMask = mask;
    MaskToChecks(mask, mChecks);
}

void QuickStart::SetOutputMask(uint32_t mask)
{
    mOutputMask = mask;
    // Outputs fill the second half of mChecks, boxes 9 to 17. Only the members change; the boxes
    // follow at the next data exchange.
    MaskToChecks(mask, mChecks + kStreamPairs);
}

} // namespace panel
