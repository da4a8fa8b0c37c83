/*
 * Tracks whether the page is the shown one through the activation overrides. The sheet is reached
 * through the parent window's permanent object, else through the stored sheet pointer. Without a
 * sheet, polling does nothing and a parameter set answers 0.
 */
#include "panel/CMyPropertyPage.h"

#include "panel/CMyPropertySheet.h"
#include "platform/ui/User.h"

namespace panel {

ui::BOOL CMyPropertyPage::OnSetActive()
{
    mActive = ui::TRUE;
    return CPropertyPage::OnSetActive();
}

ui::BOOL CMyPropertyPage::OnKillActive()
{
    mActive = ui::FALSE;
    return CPropertyPage::OnKillActive();
}

void CMyPropertyPage::RefreshIfActive()
{
    if (mActive && m_hWnd != nullptr) {
        // FALSE copies the members into the controls, then the page is repainted.
        UpdateData(ui::FALSE);
        Invalidate(ui::TRUE);
    }
}

CMyPropertySheet* CMyPropertyPage::GetSheet() const
{
    if (m_hWnd != nullptr) {
        if (auto* sheet = dynamic_cast<CMyPropertySheet*>(FromHandlePermanent(ui::GetParent(m_hWnd)))) {
            return sheet;
        }
    }
    return dynamic_cast<CMyPropertySheet*>(mSheet);
}

int CMyPropertyPage::SetSheetParameter(uint32_t id, uint32_t value)
{
    CMyPropertySheet* sheet = GetSheet();
    return sheet == nullptr ? 0 : sheet->SetParameterIfOpen(id, value);
}

void CMyPropertyPage::PollSheet()
{
    if (CMyPropertySheet* sheet = GetSheet()) {
        sheet->PollState();
    }
}

} // namespace panel
