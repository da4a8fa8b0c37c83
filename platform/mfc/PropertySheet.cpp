#include "platform/mfc/PropertySheet.h"

#include "platform/ui/Desktop.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/User.h"

#include <algorithm>

namespace mfc {

namespace {

constexpr LONG kButtonWidth = 75;
constexpr LONG kButtonHeight = 23;
constexpr LONG kGap = 6;

// The window's own states: a page turned while the sheet is hidden keeps
// the control it focused.
bool ShownAndEnabled(HWND hwnd)
{
    const DWORD style = DWORD(ui::GetWindowLongPtr(hwnd, GWL_STYLE));
    return (style & WS_VISIBLE) && !(style & WS_DISABLED);
}

} // namespace

void CPropertyPage::SetModified(BOOL changed)
{
    if (mSheet != nullptr && mSheet->m_hWnd != nullptr) {
        ui::EnableWindow(ui::GetDlgItem(mSheet->m_hWnd, ID_APPLY_NOW), changed);
    }
}

void CPropertyPage::CancelToClose()
{
    if (mSheet == nullptr || mSheet->m_hWnd == nullptr) {
        return;
    }
    const HWND cancel = ui::GetDlgItem(mSheet->m_hWnd, IDCANCEL);
    ui::EnableWindow(cancel, FALSE);
    ui::SetWindowText(ui::GetDlgItem(mSheet->m_hWnd, IDOK), "Close");
    mSheet->mCancelToClose = true;
}

CPropertySheet::CPropertySheet(const char* caption, CWnd* parent, UINT selectPage)
    : CDialog(0, parent), m_strCaption(caption), mActive(int(selectPage))
{
}

CPropertySheet::CPropertySheet(UINT captionId, CWnd* parent, UINT selectPage) : CDialog(0, parent), mActive(int(selectPage))
{
    m_strCaption.LoadString(captionId);
}

void CPropertySheet::AddPage(CPropertyPage* page)
{
    page->mSheet = this;
    mPages.push_back(page);
}

CPropertyPage* CPropertySheet::GetPage(int index) const
{
    return index >= 0 && size_t(index) < mPages.size() ? mPages[size_t(index)] : nullptr;
}

CPropertyPage* CPropertySheet::GetActivePage() const
{
    return GetPage(mActive);
}

DialogTemplate CPropertySheet::SheetTemplate() const
{
    // The largest page decides the size; dialog units throughout.
    int16_t width = 100;
    int16_t height = 60;
    for (CPropertyPage* page : mPages) {
        if (const DialogTemplate* dialog = ui::FindDialogTemplate(nullptr, page->m_nIDHelp)) {
            width = std::max(width, dialog->cx);
            height = std::max(height, dialog->cy);
        }
    }
    DialogTemplate sheet;
    sheet.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE;
    sheet.exStyle = WS_EX_CONTROLPARENT;
    sheet.caption = m_strCaption;
    // Pixels are placed in OnInitDialog; the template only sizes the sheet.
    const RECT page = ui::DialogUnitsToPixels(RECT{0, 0, width, height});
    const LONG clientWidth = page.right + 4 * kGap;
    const LONG clientHeight = page.bottom + 30 + 3 * kGap + kButtonHeight + kGap;
    sheet.cx = int16_t((clientWidth * 4 + ui::kDialogBaseX - 1) / ui::kDialogBaseX);
    sheet.cy = int16_t((clientHeight * 8 + ui::kDialogBaseY - 1) / ui::kDialogBaseY);
    return sheet;
}

intptr_t CPropertySheet::DoModal()
{
    SetTemplate(SheetTemplate());
    return CDialog::DoModal();
}

BOOL CPropertySheet::OnInitDialog()
{
    RECT client;
    GetClientRect(&client);
    // The buttons along the bottom, right-aligned, then the tab control over
    // the rest. Each page goes on top of them all, so that Tab walks from
    // the strip into the page, then on to the buttons.
    const LONG buttonsTop = client.bottom - kGap - kButtonHeight;
    const struct {
        int id;
        const char* text;
        DWORD style;
    } buttons[] = {
        {IDOK, "OK", BS_DEFPUSHBUTTON | WS_VISIBLE},
        {IDCANCEL, "Cancel", BS_PUSHBUTTON | WS_VISIBLE},
        {ID_APPLY_NOW, "&Apply", BS_PUSHBUTTON | WS_DISABLED | WS_VISIBLE},
        {IDHELP, "Help", BS_PUSHBUTTON | (mHasHelp ? WS_VISIBLE : 0)},
    };
    LONG x = client.right - kGap - 4 * kButtonWidth - 3 * kGap;
    for (const auto& button : buttons) {
        ui::CreateWindowEx(0, "BUTTON", button.text, WS_CHILD | WS_TABSTOP | button.style, x, buttonsTop, kButtonWidth,
                           kButtonHeight, m_hWnd, reinterpret_cast<HMENU>(intptr_t(button.id)), nullptr, nullptr);
        x += kButtonWidth + kGap;
    }
    const RECT tabs{kGap, kGap, client.right - kGap, buttonsTop - kGap};
    mTabs.CreateEx(0, "SysTabControl32", "", WS_CHILD | WS_VISIBLE | WS_TABSTOP, tabs, this, AFX_IDC_TAB_CONTROL);
    for (CPropertyPage* page : mPages) {
        const DialogTemplate* dialog = ui::FindDialogTemplate(nullptr, page->m_nIDHelp);
        TCITEM item;
        item.mask = TCIF_TEXT;
        item.pszText = dialog == nullptr ? "" : dialog->caption.c_str();
        mTabs.SendMessage(TCM_INSERTITEM, WPARAM(GetPageCount()), reinterpret_cast<LPARAM>(&item));
    }
    // The display area in the tab control's own coordinates, then in the sheet's.
    mPageArea = RECT{0, 0, tabs.Width(), tabs.Height()};
    mTabs.SendMessage(TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&mPageArea));
    mPageArea.left += tabs.left;
    mPageArea.right += tabs.left;
    mPageArea.top += tabs.top;
    mPageArea.bottom += tabs.top;
    if (mActive < 0 || mActive >= GetPageCount()) {
        mActive = 0;
    }
    if (GetPageCount() > 0) {
        mTabs.SendMessage(TCM_SETCURSEL, WPARAM(mActive), 0);
        Activate(mActive);
    }
    return TRUE;
}

void CPropertySheet::Activate(int index)
{
    CPropertyPage* page = GetPage(index);
    if (page == nullptr) {
        return;
    }
    if (page->m_hWnd == nullptr) {
        const DialogTemplate* dialog = ui::FindDialogTemplate(nullptr, page->m_nIDHelp);
        if (dialog == nullptr) {
            return;
        }
        DialogTemplate child = *dialog;
        child.style = (child.style & ~(WS_POPUP | WS_CAPTION | WS_VISIBLE)) | WS_CHILD | DS_CONTROL;
        child.x = 0;
        child.y = 0;
        page->SetTemplate(child);
        page->Create(0, this);
        ui::SetWindowPos(page->m_hWnd, HWND_TOP, mPageArea.left, mPageArea.top, 0, 0, SWP_NOSIZE | SWP_NOACTIVATE);
    }
    mActive = index;
    // The tab control draws over its whole area: it paints before the page
    // it holds, so that the page ends up on top.
    mTabs.UpdateWindow();
    page->ShowWindow(SW_SHOW);
    page->mActive = TRUE;
    page->OnSetActive();
}

bool CPropertySheet::SwitchTo(int index)
{
    if (index == mActive || GetPage(index) == nullptr) {
        return true;
    }
    mSwitching = true;
    CPropertyPage* old = GetActivePage();
    if (old != nullptr && old->m_hWnd != nullptr) {
        if (!old->OnKillActive()) {
            mSwitching = false;
            return false;
        }
        old->ShowWindow(SW_HIDE);
        old->mActive = FALSE;
    }
    mTabs.SendMessage(TCM_SETCURSEL, WPARAM(index), 0);
    Activate(index);
    KeepTheFocusOnAControl();
    mSwitching = false;
    if (mDeferred) {
        const int next = *mDeferred;
        mDeferred.reset();
        SwitchTo(next);
    }
    return true;
}

// Hiding the old page leaves the focus on the sheet, and a page whose
// activation focused a field it keeps hidden leaves it on the page: neither
// is a control, and Tab or an arrow would reach nothing from there. The
// user goes on from the page's first tab stop, or from the strip when the
// page has none.
void CPropertySheet::KeepTheFocusOnAControl()
{
    CPropertyPage* page = GetActivePage();
    if (page == nullptr || page->m_hWnd == nullptr) {
        return;
    }
    const HWND focus = ui::GetFocus();
    const bool onNoControl = focus == m_hWnd || focus == page->m_hWnd ||
                             (ui::IsChild(page->m_hWnd, focus) && !ShownAndEnabled(focus));
    if (!onNoControl) {
        return;
    }
    const HWND first = ui::GetNextDlgTabItem(page->m_hWnd, nullptr, FALSE);
    SendMessage(WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(first != nullptr ? first : mTabs.m_hWnd), TRUE);
}

BOOL CPropertySheet::SetActivePage(int index)
{
    if (GetPage(index) == nullptr) {
        return FALSE;
    }
    if (m_hWnd == nullptr) {
        mActive = index;
        return TRUE;
    }
    if (mSwitching) {
        mDeferred = index;
        return TRUE;
    }
    return SwitchTo(index) ? TRUE : FALSE;
}

BOOL CPropertySheet::OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    if (header != nullptr && header->hwndFrom == mTabs.m_hWnd) {
        if (header->code == TCN_SELCHANGING) {
            CPropertyPage* old = GetActivePage();
            *result = old != nullptr && old->m_hWnd != nullptr && !old->OnKillActive() ? TRUE : FALSE;
            return TRUE;
        }
        if (header->code == TCN_SELCHANGE) {
            const int index = int(mTabs.SendMessage(TCM_GETCURSEL, 0, 0));
            CPropertyPage* old = GetActivePage();
            mSwitching = true;
            if (old != nullptr && old->m_hWnd != nullptr) {
                old->ShowWindow(SW_HIDE);
                old->mActive = FALSE;
            }
            Activate(index);
            // A page chosen on the strip leaves the user on the strip,
            // whatever the page's activation focused.
            ui::SetFocus(mTabs.m_hWnd);
            mSwitching = false;
            if (mDeferred) {
                const int next = *mDeferred;
                mDeferred.reset();
                SwitchTo(next);
            }
            *result = 0;
            return TRUE;
        }
    }
    return CDialog::OnNotify(wParam, lParam, result);
}

BOOL CPropertySheet::OnCommand(WPARAM wParam, LPARAM lParam)
{
    if (CWnd::OnCommand(wParam, lParam)) {
        return TRUE;
    }
    const UINT id = LOWORD(wParam);
    if (HIWORD(wParam) != BN_CLICKED) {
        return FALSE;
    }
    if (id == UINT(IDOK)) {
        CPropertyPage* active = GetActivePage();
        if (active != nullptr && active->m_hWnd != nullptr && !active->OnKillActive()) {
            return TRUE;
        }
        for (CPropertyPage* page : mPages) {
            if (page->m_hWnd != nullptr) {
                page->OnOK();
            }
        }
        EndDialog(IDOK);
        return TRUE;
    }
    if (id == UINT(IDCANCEL)) {
        // Only while Cancel is enabled (not after cancel-to-close).
        if (ui::IsWindowEnabled(ui::GetDlgItem(m_hWnd, IDCANCEL))) {
            for (CPropertyPage* page : mPages) {
                if (page->m_hWnd != nullptr) {
                    page->OnCancel();
                }
            }
            EndDialog(IDCANCEL);
        }
        return TRUE;
    }
    if (id == UINT(ID_APPLY_NOW)) {
        if (CPropertyPage* active = GetActivePage()) {
            active->OnApply();
        }
        return TRUE;
    }
    return FALSE;
}

BOOL CPropertySheet::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    if (CDialog::OnWndMsg(message, wParam, lParam, result)) {
        return TRUE;
    }
    if (message == WM_CLOSE) {
        // The close command always ends the sheet.
        EndDialog(IDCANCEL);
        *result = 0;
        return TRUE;
    }
    return FALSE;
}

BOOL CPropertySheet::PreTranslateMessage(MSG* msg)
{
    return ui::IsDialogMessage(m_hWnd, msg);
}

} // namespace mfc
