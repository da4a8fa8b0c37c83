/*
 * An edit that paints in its own colours by answering the reflected colour messages with its
 * stored colours and brush. Each setter stores its colour and repaints. The background setter
 * rebuilds the brush first, so the brush always matches mBackColor.
 */
#include "panel/CColorEdit.h"

#include "panel/ControlColours.h"

namespace panel {

CColorEdit::CColorEdit() : mBackColor(ui::GetSysColor(ui::COLOR_BTNFACE))
{
    mBrush.CreateSolidBrush(mBackColor);
    // Read-only and disabled edits ask with WM_CTLCOLORSTATIC, so both messages get the same
    // answer.
    for (ui::UINT message : {ui::WM_CTLCOLOREDIT, ui::WM_CTLCOLORSTATIC}) {
        OnReflect(message, [this](ui::WPARAM dc, ui::LPARAM) { return AnswerControlColour(dc, mBackColor, mTextColor, mBrush); });
    }
}

void CColorEdit::Redraw()
{
    RedrawControl(m_hWnd);
}

void CColorEdit::SetBackColor(ui::COLORREF colour)
{
    mBackColor = colour;
    mBrush.DeleteObject();
    mBrush.CreateSolidBrush(colour);
    Redraw();
}

void CColorEdit::SetForeColor(ui::COLORREF colour)
{
    mTextColor = colour;
    Redraw();
}

void CColorEdit::SetReadOnly(bool readOnly)
{
    // Writable always turns white; read-only passes the current colour back, leaving it unchanged.
    SetBackColor(readOnly ? mBackColor : 0xFFFFFF);
    SendMessage(ui::EM_SETREADONLY, readOnly ? 1 : 0);
}

} // namespace panel
