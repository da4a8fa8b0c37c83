/*
 * Moves values between a dialog's members and its controls, and creates and runs the dialog
 * itself. Each DDX routine looks up its control through PrepareCtrl and goes one way or the other
 * by m_bSaveAndValidate. UpdateData builds one CDataExchange per call, and a Fail stops OnOK from
 * ending the dialog. CreateFrom hands the object to AfxDlgProc through the handle map's mCreating,
 * so the first message attaches the window. DoModal creates the dialog hidden, runs the loop until
 * EndDialog sets the result or the window is gone, then destroys the window and ends the owner
 * hold.
 */
#include "platform/mfc/Dialog.h"

#include "platform/mfc/WinApp.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ModalOwner.h"
#include "platform/ui/User.h"

#include <cstdlib>

namespace mfc {

HWND CDataExchange::PrepareCtrl(int id)
{
    // Remembers the control so that a DDV call right after the DDX can reach it.
    mLastControl = ui::GetDlgItem(m_pDlgWnd->m_hWnd, id);
    return mLastControl;
}

void DDX_Text(CDataExchange* dx, int id, CString& value)
{
    const HWND control = dx->PrepareCtrl(id);
    if (dx->m_bSaveAndValidate) {
        CWnd::FromHandle(control)->GetWindowText(value);
    } else {
        ui::SetWindowText(control, value);
    }
}

void DDX_Text(CDataExchange* dx, int id, int& value)
{
    CString text;
    if (dx->m_bSaveAndValidate) {
        DDX_Text(dx, id, text);
        char* end = nullptr;
        // The text is parsed in base 10. It fails only when no digit is read, so "12ab" saves 12
        // while "ab" fails and leaves value untouched.
        const long parsed = std::strtol(text, &end, 10);
        if (end == text.Str().c_str()) {
            AfxMessageBox("Please enter an integer.");
            dx->Fail();
            return;
        }
        value = int(parsed);
    } else {
        text.Format("%d", value);
        DDX_Text(dx, id, text);
    }
}

void DDX_Text(CDataExchange* dx, int id, UINT& value)
{
    // The value goes through int both ways. So 4294967295 shows as "-1", and entering "-1" saves
    // 4294967295.
    int signedValue = int(value);
    DDX_Text(dx, id, signedValue);
    value = UINT(signedValue);
}

void DDV_MaxChars(CDataExchange* dx, const CString& value, int count)
{
    if (dx->m_bSaveAndValidate) {
        // GetLength counts bytes, so the limit applies to bytes rather than characters.
        if (value.GetLength() > count) {
            AfxMessageBox("Enter no more than the characters allowed.");
            dx->Fail();
        }
        return;
    }
    // The limit is for the edit exchanged last.
    ui::SendMessage(dx->LastControl(), EM_LIMITTEXT, WPARAM(count), 0);
}

void DDX_Check(CDataExchange* dx, int id, int& value)
{
    const HWND control = dx->PrepareCtrl(id);
    if (dx->m_bSaveAndValidate) {
        value = int(ui::SendMessage(control, BM_GETCHECK, 0, 0));
    } else {
        // The member value is sent as the check state.
        ui::SendMessage(control, BM_SETCHECK, WPARAM(value), 0);
    }
}

void DDX_CBIndex(CDataExchange* dx, int id, int& index)
{
    const HWND control = dx->PrepareCtrl(id);
    if (dx->m_bSaveAndValidate) {
        index = int(ui::SendMessage(control, CB_GETCURSEL, 0, 0));
    } else {
        // A negative index goes out as a signed value in wParam.
        ui::SendMessage(control, CB_SETCURSEL, WPARAM(intptr_t(index)), 0);
    }
}

void DDX_Slider(CDataExchange* dx, int id, int& position)
{
    const HWND control = dx->PrepareCtrl(id);
    if (dx->m_bSaveAndValidate) {
        position = int(ui::SendMessage(control, TBM_GETPOS, 0, 0));
    } else {
        // Redraws as it sets the position.
        ui::SendMessage(control, TBM_SETPOS, TRUE, position);
    }
}

void DDX_Control(CDataExchange* dx, int id, CWnd& control)
{
    // It attaches only once, so repeated UpdateData calls leave an already-bound control as it is.
    if (control.m_hWnd == nullptr) {
        control.SubclassWindow(dx->PrepareCtrl(id));
    }
}

intptr_t AfxDlgProc(HWND hwnd, UINT message, WPARAM, LPARAM)
{
    // The dialog's object takes its messages through its own window
    // procedure from its first message on.
    HandleMap& handles = AfxHandles();
    if (handles.Permanent(hwnd) == nullptr && handles.mCreating != nullptr) {
        CWnd* dialog = handles.mCreating;
        // Clearing mCreating before subclassing means only this window is taken by the pending
        // object.
        handles.mCreating = nullptr;
        dialog->SubclassWindow(hwnd);
    }
    if (message == WM_INITDIALOG) {
        // Only a CDialog attached to the handle gets OnInitDialog here. Any other window answers
        // FALSE.
        if (auto* dialog = dynamic_cast<CDialog*>(CWnd::FromHandlePermanent(hwnd))) {
            return dialog->OnInitDialog();
        }
    }
    return FALSE;
}

const DialogTemplate* CDialog::Template()
{
    // A template set in code wins over the resource id.
    if (mTemplate) {
        return &*mTemplate;
    }
    return ui::FindDialogTemplate(nullptr, mTemplateId);
}

BOOL CDialog::CreateFrom(const DialogTemplate* dialog, HWND parent)
{
    if (dialog == nullptr) {
        return FALSE;
    }
    HandleMap& handles = AfxHandles();
    // The window is attached before its first message reaches the object.
    DialogTemplate copy = *dialog;
    const bool visible = (copy.style & WS_VISIBLE) != 0;
    // The copy is created without WS_VISIBLE, so the window cannot show before the object is
    // attached. It is shown below only if the template asked for it.
    copy.style &= ~WS_VISIBLE;
    struct Pending {
        HandleMap& handles;
        // Pending clears mCreating on every return, failure included, so a later window is not
        // taken by this object.
        ~Pending() { handles.mCreating = nullptr; }
    } pending{handles};
    handles.mCreating = this;
    const HWND hwnd = ui::CreateDialogIndirectParam(nullptr, &copy, parent, AfxDlgProc, 0);
    if (hwnd == nullptr) {
        return FALSE;
    }
    // It shows and reports success only if AfxDlgProc attached this very window to this object.
    if (visible && m_hWnd == hwnd) {
        ShowWindow(SW_SHOWNORMAL);
    }
    return m_hWnd == hwnd;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent)
{
    mTemplateId = templateId;
    return CreateFrom(Template(), parent == nullptr ? nullptr : parent->m_hWnd);
}

intptr_t CDialog::DoModal()
{
    const DialogTemplate* dialog = Template();
    if (dialog == nullptr) {
        return -1;
    }
    HWND owner = mParent != nullptr ? mParent->m_hWnd : nullptr;
    // With no parent, the app's main window becomes the owner, unless this dialog is that main
    // window.
    if (owner == nullptr && AfxGetApp() != nullptr && AfxGetApp()->m_pMainWnd != nullptr && AfxGetApp()->m_pMainWnd != this) {
        owner = AfxGetApp()->m_pMainWnd->m_hWnd;
    }
    // The owner hold lasts through creation, the loop and destruction. It is ended explicitly once
    // the window is gone.
    ui::ModalOwner disabled(owner);
    DialogTemplate hidden = *dialog;
    hidden.style &= ~WS_VISIBLE;
    intptr_t result = -1;
    // Clearing the old result keeps an earlier run's EndDialog from stopping this loop at once.
    mModalResult.reset();
    if (CreateFrom(&hidden, owner)) {
        result = RunModal(owner);
    }
    // The window is destroyed here, whether the loop ended by EndDialog or creation failed after
    // the window was made.
    if (m_hWnd != nullptr) {
        DestroyWindow();
    }
    disabled.End();
    // Gives -1 when there is no template, creation fails, or the window vanished without
    // EndDialog.
    return result;
}

intptr_t CDialog::RunModal(HWND)
{
    // No show is needed when EndDialog already ran, for example from OnInitDialog.
    if (!mModalResult) {
        // The show passes the position hook, which may keep the window hidden.
        ShowWindow(SW_SHOWNORMAL);
    }
    const HWND hwnd = m_hWnd;
    ui::RunModalLoop(
        hwnd, [hwnd](MSG& msg) { return CWnd::WalkPreTranslateTree(hwnd, &msg) != FALSE; },
        [this] { return mModalResult.has_value() || m_hWnd == nullptr; });
    return mModalResult.value_or(-1);
}

BOOL CDialog::OnInitDialog()
{
    // On start the members are pushed into the controls.
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::OnOK()
{
    // A failed validation leaves the dialog open.
    if (UpdateData(TRUE)) {
        EndDialog(IDOK);
    }
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

BOOL CDialog::UpdateData(BOOL saveAndValidate)
{
    // A fresh exchange each call starts with no failure and no last control.
    CDataExchange exchange(this, saveAndValidate);
    DoDataExchange(&exchange);
    return exchange.Failed() ? FALSE : TRUE;
}

void CDialog::EndDialog(intptr_t result)
{
    // The result is stored before ui::EndDialog, so the modal loop's test sees it.
    mModalResult = result;
    ui::EndDialog(m_hWnd, result);
}

BOOL CDialog::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    // The init message goes to OnInitDialog before the base class gets it.
    if (message == WM_INITDIALOG) {
        *result = OnInitDialog();
        return TRUE;
    }
    return CWnd::OnWndMsg(message, wParam, lParam, result);
}

BOOL CDialog::OnCmdMsg(UINT id, int code, CCmdUI* update)
{
    // The base class's command handling goes first, so a handler for IDOK or IDCANCEL overrides
    // the defaults below.
    if (CWnd::OnCmdMsg(id, code, update)) {
        return TRUE;
    }
    // A null update means a real command, not a UI-update query.
    if (update == nullptr && code == BN_CLICKED && id == UINT(IDOK)) {
        OnOK();
        return TRUE;
    }
    if (update == nullptr && code == BN_CLICKED && id == UINT(IDCANCEL)) {
        OnCancel();
        return TRUE;
    }
    return FALSE;
}

BOOL CDialog::PreTranslateMessage(MSG* msg)
{
    // Lets the dialog manager take keyboard navigation messages for this window.
    return ui::IsDialogMessage(m_hWnd, msg);
}

} // namespace mfc
