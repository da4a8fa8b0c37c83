/*
 * Wraps the common font chooser. DoModal runs ui::ChooseFont on a copy of m_cf with LibraryHook
 * forced in and this object in lCustData. At WM_INITDIALOG the hook attaches the object to the
 * chooser's window, then passes each message on to the program's own hook only if m_cf enabled
 * one. Afterward DoModal copies the point size back and detaches the object.
 */
#include "platform/mfc/FontDialog.h"

#include "platform/mfc/WinApp.h"

namespace mfc {

namespace {

// The library's own hook: it attaches the dialog's object, then calls the
// program's hook.
uintptr_t LibraryHook(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        // At WM_INITDIALOG, lParam is the CHOOSEFONT DoModal passed, and lCustData holds the
        // object.
        auto* dialog = reinterpret_cast<CFontDialog*>(reinterpret_cast<CHOOSEFONT*>(lParam)->lCustData);
        if (dialog != nullptr && dialog->m_hWnd == nullptr) {
            dialog->SubclassWindow(hwnd);
        }
    }
    auto* dialog = dynamic_cast<CFontDialog*>(CWnd::FromHandlePermanent(hwnd));
    // The program's own m_cf flags decide this, not the copy, where CF_ENABLEHOOK is always set.
    if (dialog == nullptr || !(dialog->m_cf.Flags & CF_ENABLEHOOK) || dialog->m_cf.lpfnHook == nullptr) {
        return 0;
    }
    return dialog->m_cf.lpfnHook(hwnd, message, wParam, lParam);
}

} // namespace

CFontDialog::CFontDialog(const LOGFONT* initial, DWORD flags, HDC printer, CWnd* parent) : CDialog(0, parent)
{
    m_cf.Flags = flags;
    m_cf.hDC = printer;
    // The chooser writes the chosen font through lpLogFont straight into m_lf.
    m_cf.lpLogFont = &m_lf;
    if (initial != nullptr) {
        m_lf = *initial;
        m_cf.Flags |= CF_INITTOLOGFONTSTRUCT;
    }
}

intptr_t CFontDialog::DoModal()
{
    HWND owner = mParent != nullptr ? mParent->m_hWnd : nullptr;
    if (owner == nullptr && AfxGetApp() != nullptr && AfxGetApp()->m_pMainWnd != nullptr) {
        owner = AfxGetApp()->m_pMainWnd->m_hWnd;
    }
    // Changing only the copy keeps m_cf's hook and flags as the program set them, which the test
    // in LibraryHook depends on.
    CHOOSEFONT run = m_cf;
    run.hwndOwner = owner;
    run.lpLogFont = &m_lf;
    run.Flags |= CF_ENABLEHOOK;
    run.lpfnHook = LibraryHook;
    run.lCustData = reinterpret_cast<LPARAM>(this);
    const BOOL chosen = ui::ChooseFont(&run);
    m_cf.iPointSize = run.iPointSize;
    if (m_hWnd != nullptr) {
        // Detaching drops the handle of the closed chooser, so the m_hWnd check in LibraryHook
        // passes again on the next run.
        Detach();
    }
    return chosen ? IDOK : IDCANCEL;
}

void CFontDialog::OnOK()
{
    // The chooser's own default handling runs instead of CDialog's data exchange and EndDialog.
    Default();
}

void CFontDialog::OnCancel()
{
    Default();
}

} // namespace mfc
