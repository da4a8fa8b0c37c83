/*
 * An edit for numeric entry that tells its parent, with its control id and a pointer to itself,
 * when an entry ends on Enter or on focus loss. Tab and Shift+Tab become dialog focus moves.
 */
#include "panel/CEnterEdit.h"

#include "panel/PanelMessages.h"
#include "platform/ui/Shell.h"
#include "platform/ui/User.h"

namespace panel {

CEnterEdit::CEnterEdit()
{
    OnReflect(ui::EN_KILLFOCUS, [this](ui::WPARAM, ui::LPARAM) {
        SendEditComplete();
        return ui::LRESULT(0);
    });
    // Adding DLGC_WANTALLKEYS keeps the dialog from taking Tab and Enter, so they reach OnChar.
    OnMessage(ui::WM_GETDLGCODE, [this](ui::WPARAM, ui::LPARAM) { return Default() | ui::LRESULT(ui::DLGC_WANTALLKEYS); });
    OnMessage(ui::WM_CHAR, [this](ui::WPARAM character, ui::LPARAM) { return OnChar(character); });
}

void CEnterEdit::SendEditComplete()
{
    if (CWnd* parent = GetParent()) {
        parent->SendMessage(CurrentPanelMessages().mEditComplete, ui::WPARAM(GetDlgCtrlID()), reinterpret_cast<ui::LPARAM>(this));
    }
}

ui::LRESULT CEnterEdit::OnChar(ui::WPARAM character)
{
    // Backspace (8) and digits go through; anything typed other than Tab and Enter is dropped with
    // a beep.
    if (character == 8 || (character >= '0' && character <= '9')) {
        return Default();
    }
    if (character == 9) {
        if (ui::GetKeyState(ui::VK_SHIFT) < 0) {
            FocusPrevious();
        } else {
            FocusNext();
        }
        return 0;
    }
    if (character == 13) {
        SendEditComplete();
        return 0;
    }
    ui::MessageBeep(0);
    return 0;
}

ui::LRESULT CEnterEdit::SendToControl(ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam)
{
    return SendMessage(message, wParam, lParam);
}

void CEnterEdit::FocusNext()
{
    if (CWnd* parent = GetParent()) {
        // WM_NEXTDLGCTL with 0 moves to the next tab stop; FocusPrevious sends 1 for the previous
        // one.
        parent->SendMessage(ui::WM_NEXTDLGCTL, 0, 0);
    }
}

void CEnterEdit::FocusPrevious()
{
    if (CWnd* parent = GetParent()) {
        parent->SendMessage(ui::WM_NEXTDLGCTL, 1, 0);
    }
}

} // namespace panel
