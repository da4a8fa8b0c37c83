/*
 * A static text painted in its own colours: the reflected WM_CTLCOLORSTATIC is answered with the
 * stored colours and brush, and the background setter replaces the brush before repainting so the
 * two always match.
 */
#include "panel/CColorStatic.h"

#include "panel/ControlColours.h"

namespace panel {

CColorStatic::CColorStatic() : mBackColor(ui::GetSysColor(ui::COLOR_BTNFACE))
{
    mBrush.CreateSolidBrush(mBackColor);
    OnReflect(ui::WM_CTLCOLORSTATIC, [this](ui::WPARAM dc, ui::LPARAM) { return AnswerControlColour(dc, mBackColor, mTextColor, mBrush); });
}

void CColorStatic::Redraw()
{
    RedrawControl(m_hWnd);
}

void CColorStatic::SetBackColor(ui::COLORREF colour)
{
    mBackColor = colour;
    mBrush.DeleteObject();
    mBrush.CreateSolidBrush(colour);
    Redraw();
}

void CColorStatic::SetForeColor(ui::COLORREF colour)
{
    mTextColor = colour;
    Redraw();
}

} // namespace panel
