#pragma once
// What the two colour controls share: the reflected colour question answered
// with their colours and brush.

#include "platform/mfc/GdiClasses.h"

namespace panel {

inline ui::LRESULT AnswerControlColour(ui::WPARAM dc, ui::COLORREF back, ui::COLORREF text, const mfc::CBrush& brush)
{
    ui::SetBkColor(reinterpret_cast<ui::HDC>(dc), back);
    ui::SetTextColor(reinterpret_cast<ui::HDC>(dc), text);
    return reinterpret_cast<ui::LRESULT>(static_cast<ui::HBRUSH>(brush));
}

inline void RedrawControl(ui::HWND hwnd)
{
    if (hwnd != nullptr) {
        ui::RedrawWindow(hwnd, nullptr, nullptr, ui::RDW_INVALIDATE | ui::RDW_ERASE | ui::RDW_UPDATENOW);
    }
}

} // namespace panel
