// The controls' plain look of this stand-in. Each asks its parent for its
// colours (WM_CTLCOLOR*) before it paints; a dialog asks itself.
#include "platform/ui/Gdi.h"
#include "platform/ui/Painting.h"
#include "platform/ui/controls/ControlSupport.h"

#include <algorithm>
#include <cctype>

namespace ui {

namespace {

std::string ClassOf(HWND hwnd)
{
    // Names are upper-cased so the comparisons in PaintControl ignore case. A missing window or
    // class gives an empty name.
    Window* window = CallerDesktop("paint").Find(hwnd);
    std::string name = window == nullptr || window->windowClass == nullptr ? "" : window->windowClass->name;
    for (char& c : name) {
        c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

std::string WindowTextOf(HWND hwnd)
{
    char text[512];
    // Window texts longer than the 512-byte buffer are cut short.
    GetWindowText(hwnd, text, sizeof text);
    return text;
}

bool Focused(HWND hwnd)
{
    return GetFocus() == hwnd;
}

// The dotted outline round a one-line label drawn left-aligned and
// centred up and down in `area`, clear of its letters.
void FocusAroundLabel(HDC dc, const std::string& text, const RECT& area)
{
    RECT measured = area;
    // DT_CALCRECT measures the label without drawing it.
    DrawText(dc, text.c_str(), -1, &measured, DT_LEFT | DT_SINGLELINE | DT_CALCRECT);
    const LONG left = area.left;
    const LONG top = area.top + (area.Height() - measured.Height()) / 2;
    // Pads 2 px left and right and 1 px above and below, clamped to the area. An area from 20,0 to
    // 120,20 with a 40×14 label gives 20,2 to 62,18.
    const RECT outline{std::max(area.left, left - 2), std::max(area.top, top - 1),
                       std::min(area.right, left + measured.Width() + 2), std::min(area.bottom, top + measured.Height() + 1)};
    DrawFocusRect(dc, &outline);
}

// The box of a check box, or the round button of a radio button with its dot.
void PaintMark(HDC dc, const RECT& square, bool round, bool checked)
{
    if (!round) {
        FillRect(dc, &square, GetSysColorBrush(COLOR_WINDOW));
        Outline(dc, square, GetSysColor(COLOR_BTNSHADOW));
        if (checked) {
            // The check mark is drawn as two line segments inside the 13-pixel box.
            MoveToEx(dc, square.left + 3, square.top + 6, nullptr);
            LineTo(dc, square.left + 5, square.top + 9);
            LineTo(dc, square.left + 10, square.top + 3);
        }
        return;
    }
    // The old pen and brush are selected back before the created pen is deleted, so it is never
    // deleted while selected.
    HPEN pen = CreatePen(PS_SOLID, 1, GetSysColor(COLOR_BTNSHADOW));
    HGDIOBJ oldPen = SelectObject(dc, ToObject(pen));
    HGDIOBJ oldBrush = SelectObject(dc, ToObject(GetSysColorBrush(COLOR_WINDOW)));
    Ellipse(dc, square.left, square.top, square.right, square.bottom);
    if (checked) {
        // The dot is drawn without an outline and inset 4 px, which leaves a 5-pixel dot in the
        // 13-pixel box.
        SelectObject(dc, GetStockObject(NULL_PEN));
        SelectObject(dc, ToObject(GetSysColorBrush(COLOR_BTNTEXT)));
        Ellipse(dc, square.left + 4, square.top + 4, square.right - 4, square.bottom - 4);
    }
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(ToObject(pen));
}

void PaintButton(HWND hwnd, HDC dc, const RECT& client, DWORD style)
{
    const DWORD kind = style & BS_TYPEMASK;
    const std::string text = WindowTextOf(hwnd);
    // Only BST_CHECKED draws as checked; any other stored value draws unchecked.
    const bool checked = SendMessage(hwnd, BM_GETCHECK, 0, 0) == LRESULT(BST_CHECKED);
    const bool focused = Focused(hwnd);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, IsWindowEnabled(hwnd) ? GetSysColor(COLOR_BTNTEXT) : GetSysColor(COLOR_GRAYTEXT));
    if (kind == BS_GROUPBOX) {
        // The frame starts 6 px down, so the 14-pixel label straddles its top edge. The label's
        // opaque button-face background blanks the line behind the text.
        Outline(dc, RECT{client.left, client.top + 6, client.right, client.bottom}, GetSysColor(COLOR_BTNSHADOW));
        RECT label{client.left + 8, client.top, client.right, client.top + 14};
        SetBkMode(dc, OPAQUE);
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        DrawText(dc, text.c_str(), -1, &label, DT_LEFT | DT_SINGLELINE);
        return;
    }
    // Check boxes and radio buttons with BS_PUSHLIKE are drawn as push buttons.
    const bool pushLike = kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON || kind == BS_USERBUTTON ||
                          kind == BS_OWNERDRAW || (style & BS_PUSHLIKE);
    if (pushLike) {
        if (checked) {
            FillRect(dc, &client, GetSysColorBrush(COLOR_BTNHIGHLIGHT));
        }
        // A default push button gets a black outline.
        Outline(dc, client, kind == BS_DEFPUSHBUTTON ? RGB(0, 0, 0) : GetSysColor(COLOR_BTNSHADOW));
        RECT label = client;
        DrawText(dc, text.c_str(), -1, &label, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        if (focused) {
            // The platform's push button: inside its edge, not round its text.
            RECT inside{client.left + 3, client.top + 3, client.right - 3, client.bottom - 3};
            DrawFocusRect(dc, &inside);
        }
        return;
    }
    const LONG box = 13;
    // Centres the box vertically: a client 20 px high puts the box 3 px down.
    const LONG top = client.top + (client.Height() - box) / 2;
    const bool round = kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON;
    PaintMark(dc, RECT{client.left, top, client.left + box, top + box}, round, checked);
    RECT label{client.left + box + 4, client.top, client.right, client.bottom};
    DrawText(dc, text.c_str(), -1, &label, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    // An empty label gets no focus outline.
    if (focused && !text.empty()) {
        FocusAroundLabel(dc, text, label);
    }
}

void PaintStatic(HWND hwnd, HDC dc, const RECT& client, DWORD style)
{
    if ((style & SS_TYPEMASK) == SS_BITMAP) {
        const HGDIOBJ bitmap = reinterpret_cast<HGDIOBJ>(SendMessage(hwnd, STM_GETIMAGE, 0, 0));
        BITMAP info;
        if (bitmap != nullptr && GetObject(bitmap, sizeof info, &info) != 0) {
            HDC memory = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(memory, bitmap);
            // The bitmap is copied to the client origin at its own size, without scaling.
            BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
            SelectObject(memory, old);
            DeleteDC(memory);
        }
        return;
    }
    const std::string text = WindowTextOf(hwnd);
    RECT label = client;
    const UINT align = (style & SS_TYPEMASK) == SS_CENTER ? DT_CENTER : (style & SS_TYPEMASK) == SS_RIGHT ? DT_RIGHT : DT_LEFT;
    // Statics wrap at word ends unless told not to.
    const UINT lines = (style & SS_TYPEMASK) == SS_LEFTNOWORDWRAP ? DT_SINGLELINE : DT_WORDBREAK;
    SetBkMode(dc, TRANSPARENT);
    DrawText(dc, text.c_str(), -1, &label, align | lines);
}

// The selection's line, then the open list from its top entry on.
void PaintSimpleCombo(HWND hwnd, HDC dc, const RECT& client)
{
    constexpr LONG kLine = 16;
    SetBkMode(dc, TRANSPARENT);
    Outline(dc, RECT{client.left, client.top, client.right, client.top + kLine + 2}, GetSysColor(COLOR_BTNSHADOW));
    RECT line{client.left + 3, client.top + 1, client.right - 3, client.top + kLine + 1};
    const std::string selected = WindowTextOf(hwnd);
    DrawText(dc, selected.c_str(), -1, &line, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    const RECT list{client.left, client.top + kLine + 4, client.right, client.bottom};
    Outline(dc, list, GetSysColor(COLOR_BTNSHADOW));
    const LRESULT count = SendMessage(hwnd, CB_GETCOUNT, 0, 0);
    const LRESULT selection = SendMessage(hwnd, CB_GETCURSEL, 0, 0);
    LONG y = list.top + 1;
    // Rows of 16 px are drawn from the top index until the next row would overflow the list. A
    // list from 20 to 70 fits rows at 21, 37 and 53.
    for (LRESULT i = SendMessage(hwnd, CB_GETTOPINDEX, 0, 0); i < count && y + kLine <= list.bottom; ++i, y += kLine) {
        char text[256] = {};
        // An entry too long for the buffer is skipped but still takes up its row.
        if (SendMessage(hwnd, CB_GETLBTEXTLEN, WPARAM(i), 0) >= LRESULT(sizeof text)) {
            continue;
        }
        SendMessage(hwnd, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
        RECT entry{list.left + 1, y, list.right - 1, y + kLine};
        const bool chosen = i == selection;
        if (chosen) {
            FillRect(dc, &entry, GetSysColorBrush(COLOR_HIGHLIGHT));
        }
        // The entry's colour is set, then restored afterwards, so later drawing keeps the previous
        // text colour.
        const COLORREF previous = SetTextColor(dc, chosen ? RGB(255, 255, 255) : GetSysColor(COLOR_WINDOWTEXT));
        entry.left += 2;
        DrawText(dc, text, -1, &entry, DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        SetTextColor(dc, previous);
    }
}

constexpr LONG kDropButtonWidth = 16;

// A drop-down list's button at its right end, with the arrow pointing down.
void PaintDropButton(HDC dc, const RECT& client)
{
    // On a control narrower than the button, the button is clamped to the client's left edge.
    const RECT button{std::max(client.left, client.right - kDropButtonWidth), client.top, client.right, client.bottom};
    FillRect(dc, &button, GetSysColorBrush(COLOR_BTNFACE));
    Outline(dc, button, GetSysColor(COLOR_BTNSHADOW));
    Arrow(dc, button, false);
}

// An up-down's two halves, each with its arrow.
void PaintUpDown(HDC dc, const RECT& client)
{
    // Relies on the client rect starting at 0,0, as GetClientRect gives; the halves split at
    // bottom / 2.
    const RECT upper{0, 0, client.right, client.bottom / 2};
    const RECT lower{0, client.bottom / 2, client.right, client.bottom};
    Outline(dc, upper, GetSysColor(COLOR_BTNSHADOW));
    Arrow(dc, upper, true);
    Outline(dc, lower, GetSysColor(COLOR_BTNSHADOW));
    Arrow(dc, lower, false);
}

constexpr UINT kLineFormat = DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX;

LONG TextWidth(HDC dc, const std::string& text)
{
    SIZE size{};
    GetTextExtentPoint32(dc, text.c_str(), int32_t(text.size()), &size);
    return size.cx;
}

// A focused edit: its selection highlighted, or the caret where it types.
void PaintEditFocus(HWND hwnd, HDC dc, const std::string& text, const RECT& label)
{
    DWORD start = 0;
    DWORD end = 0;
    SendMessage(hwnd, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    // Both ends are ordered and clamped to the text length, so a selection past the end is
    // shortened.
    const size_t from = std::min<size_t>(std::min(start, end), text.size());
    const size_t to = std::min<size_t>(std::max(start, end), text.size());
    SIZE line{};
    // "Xg" spans both ascender and descender, which gives the line height.
    GetTextExtentPoint32(dc, "Xg", 2, &line);
    const LONG top = label.top + (label.Height() - line.cy) / 2;
    const LONG left = label.left + TextWidth(dc, text.substr(0, from));
    // An empty selection draws the caret as a vertical line at its position.
    if (from == to) {
        Stroke(dc, {POINT{left, top}, POINT{left, top + line.cy}}, GetSysColor(COLOR_WINDOWTEXT));
        return;
    }
    // The highlight stops at the label's right edge.
    RECT selected{left, top, std::min(label.right, label.left + TextWidth(dc, text.substr(0, to))), top + line.cy};
    FillRect(dc, &selected, GetSysColorBrush(COLOR_HIGHLIGHT));
    const COLORREF previous = SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT));
    RECT part{selected.left, label.top, selected.right, label.bottom};
    const std::string chosen = text.substr(from, to - from);
    // The selected text is redrawn in the highlight text colour over the fill.
    DrawText(dc, chosen.c_str(), -1, &part, kLineFormat);
    SetTextColor(dc, previous);
}

// An edit's one line, with its caret or selection while it has the focus.
void PaintEdit(HWND hwnd, HDC dc, const RECT& client)
{
    Outline(dc, client, GetSysColor(COLOR_BTNSHADOW));
    RECT label{client.left + 3, client.top, client.right - 3, client.bottom};
    const std::string text = WindowTextOf(hwnd);
    SetBkMode(dc, TRANSPARENT);
    DrawText(dc, text.c_str(), -1, &label, kLineFormat);
    if (Focused(hwnd)) {
        PaintEditFocus(hwnd, dc, text, label);
    }
}

// A drop-down list's chosen line left of its button, highlighted while the
// list has the focus.
void PaintDropList(HWND hwnd, HDC dc, const RECT& client)
{
    Outline(dc, client, GetSysColor(COLOR_BTNSHADOW));
    // The label stops short of the drop button.
    RECT label{client.left + 3, client.top, client.right - 3 - kDropButtonWidth, client.bottom};
    const std::string text = WindowTextOf(hwnd);
    SetBkMode(dc, TRANSPARENT);
    const bool focused = Focused(hwnd);
    if (focused) {
        RECT highlight{client.left + 2, client.top + 2, client.right - 1 - kDropButtonWidth, client.bottom - 2};
        FillRect(dc, &highlight, GetSysColorBrush(COLOR_HIGHLIGHT));
        DrawFocusRect(dc, &highlight);
    }
    // `previous` is only used, and only meaningful, when focused.
    const COLORREF previous = focused ? SetTextColor(dc, GetSysColor(COLOR_HIGHLIGHTTEXT)) : 0;
    DrawText(dc, text.c_str(), -1, &label, kLineFormat);
    if (focused) {
        SetTextColor(dc, previous);
    }
    PaintDropButton(dc, client);
}

} // namespace

LRESULT PaintControl(HWND hwnd, UINT colourMessage)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    // A failed BeginPaint paints nothing and answers 0.
    if (dc == nullptr) {
        return 0;
    }
    RECT client;
    GetClientRect(hwnd, &client);
    const std::string name = ClassOf(hwnd);
    // "#32770" is the dialog class. EndPaint is still called so the paint cycle is closed.
    if (name == "#32770") {
        // A dialog's paint is its erase (WM_ERASEBKGND, with its own brush).
        EndPaint(hwnd, &paint);
        return 0;
    }
    const DWORD style = StyleOf(hwnd);
    if (name == "EDIT" && (!IsWindowEnabled(hwnd) || (style & ES_READONLY))) {
        // As the platform does: such an edit asks for a static's colours.
        colourMessage = WM_CTLCOLORSTATIC;
    }
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    // Default colours are set before asking, so the handler answering the colour message can
    // override them on the same DC.
    SetBkColor(dc, colourMessage == WM_CTLCOLOREDIT ? GetSysColor(COLOR_WINDOW) : GetSysColor(COLOR_BTNFACE));
    HBRUSH brush = reinterpret_cast<HBRUSH>(AskColours(hwnd, colourMessage, reinterpret_cast<uintptr_t>(dc)));
    if (brush == nullptr) {
        // A null answer falls back to the window or button-face system brush, matching the colour
        // message.
        brush = GetSysColorBrush(colourMessage == WM_CTLCOLOREDIT ? COLOR_WINDOW : COLOR_BTNFACE);
    }
    // The tab control leaves the page it frames alone: a repaint of the
    // strip (the focus moving, say) must not wipe the page over its area.
    const RECT background = name == "SYSTABCONTROL32" ? TabStripArea(client) : client;
    FillRect(dc, &background, brush);
    if (name == "BUTTON") {
        PaintButton(hwnd, dc, client, style);
    } else if (name == "STATIC") {
        PaintStatic(hwnd, dc, client, style);
    } else if (name == "COMBOBOX" && (style & 0x3) == CBS_SIMPLE) {
        PaintSimpleCombo(hwnd, dc, client);
    } else if (name == "EDIT") {
        PaintEdit(hwnd, dc, client);
    } else if (name == "COMBOBOX") {
        PaintDropList(hwnd, dc, client);
    } else if (name == "MSCTLS_TRACKBAR32") {
        PaintSlider(hwnd, dc, client);
    } else if (name == "MSCTLS_UPDOWN32") {
        PaintUpDown(dc, client);
    } else if (name == "SYSTABCONTROL32") {
        PaintTabs(hwnd, dc, client);
    }
    EndPaint(hwnd, &paint);
    return 0;
}

} // namespace ui
