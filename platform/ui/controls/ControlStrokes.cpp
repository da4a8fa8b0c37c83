// The strokes the controls' looks are made of.
#include "platform/ui/Gdi.h"
#include "platform/ui/controls/ControlSupport.h"

#include <algorithm>

namespace ui {

// Draws only the border in a one-pixel pen; the stock null brush leaves the inside unfilled, and
// the old pen and brush go back into the DC before the pen is deleted.
void Outline(HDC dc, const RECT& rect, COLORREF colour)
{
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old = SelectObject(dc, ToObject(pen));
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, rect.left, rect.top, rect.right, rect.bottom);
    SelectObject(dc, oldBrush);
    SelectObject(dc, old);
    DeleteObject(ToObject(pen));
}

// Joins the points in order; a single point only moves the current position and draws nothing.
void Stroke(HDC dc, const std::vector<POINT>& points, COLORREF colour)
{
    if (points.empty()) {
        return;
    }
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old = SelectObject(dc, ToObject(pen));
    MoveToEx(dc, points.front().x, points.front().y, nullptr);
    for (size_t i = 1; i < points.size(); ++i) {
        LineTo(dc, points[i].x, points[i].y);
    }
    SelectObject(dc, old);
    DeleteObject(ToObject(pen));
}

void Arrow(HDC dc, const RECT& box, bool up)
{
    // A small solid triangle, drawn as rows of shrinking width.
    const LONG middle = (box.left + box.right) / 2;
    // Half the height less two, kept within 1 to 4; a box 12 high gives (12 - 2) / 2 = 5, capped
    // at 4 rows.
    const LONG rows = std::max<LONG>(1, std::min<LONG>(4, (box.Height() - 2) / 2));
    const LONG top = box.top + (box.Height() - rows) / 2;
    const COLORREF colour = GetSysColor(COLOR_BTNTEXT);
    for (LONG row = 0; row < rows; ++row) {
        // An up arrow is widest at its bottom row, a down arrow at its top; since LineTo leaves
        // out its end point, each row covers 2 * half + 1 pixels centred on middle.
        const LONG half = up ? row : rows - 1 - row;
        Stroke(dc, {POINT{middle - half, top + row}, POINT{middle + half + 1, top + row}}, colour);
    }
}

} // namespace ui
