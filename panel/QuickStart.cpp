#include "panel/QuickStart.h"

#include "platform/mfc/Runtime.h"

namespace panel {

VEXA_IMPLEMENT_DYNCREATE(QuickStart)

QuickStart::QuickStart() : CMyPropertyPage(kDialogQuickStart) {}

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
}

namespace {

// Pair k uses bits 2k and 2k + 1; either bit checks its box.
void MaskToChecks(uint32_t mask, int* checks)
{
    for (int k = 0; k < kStreamPairs; ++k) {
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
    MaskToChecks(mask, mChecks + kStreamPairs);
}

} // namespace panel
