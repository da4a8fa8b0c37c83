// The controls' plain look of this stand-in. Each asks its parent for its
// colours (WM_CTLCOLOR*) before it paints; a dialog asks itself.
#include "platform/ui/Gdi.h"
#include "platform/ui/Painting.h"
#include "platform/ui/controls/ControlSupport.h"

#include <cctype>

namespace ui {

namespace {

std::string ClassOf(HWND hwnd)
{
    Window* window = CallerDesktop("paint").Find(hwnd);
    std::string name = window == nullptr || window->windowClass == nullptr ? "" : window->windowClass->name;
    for (char& c : name) {
        c = char(std::toupper(static_cast<unsigned char>(c)));
    }
    return name;
}

std::string TextOf(HWND hwnd)
{
    char text[512];
    GetWindowText(hwnd, text, sizeof text);
    return text;
}

void Frame(HDC dc, const RECT& rect, COLORREF colour)
{
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old = SelectObject(dc, ToObject(pen));
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(NULL_BRUSH));
    Rectangle(dc, rect.left, rect.top, rect.right, rect.bottom);
    SelectObject(dc, oldBrush);
    SelectObject(dc, old);
    DeleteObject(ToObject(pen));
}

void PaintButton(HWND hwnd, HDC dc, const RECT& client, DWORD style)
{
    const DWORD kind = style & BS_TYPEMASK;
    const std::string text = TextOf(hwnd);
    const bool checked = SendMessage(hwnd, BM_GETCHECK, 0, 0) == LRESULT(BST_CHECKED);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, IsWindowEnabled(hwnd) ? GetSysColor(COLOR_BTNTEXT) : GetSysColor(COLOR_GRAYTEXT));
    if (kind == BS_GROUPBOX) {
        Frame(dc, RECT{client.left, client.top + 6, client.right, client.bottom}, GetSysColor(COLOR_BTNSHADOW));
        RECT label{client.left + 8, client.top, client.right, client.top + 14};
        SetBkMode(dc, OPAQUE);
        SetBkColor(dc, GetSysColor(COLOR_BTNFACE));
        DrawText(dc, text.c_str(), -1, &label, DT_LEFT | DT_SINGLELINE);
        return;
    }
    const bool pushLike = kind == BS_PUSHBUTTON || kind == BS_DEFPUSHBUTTON || kind == BS_USERBUTTON ||
                          kind == BS_OWNERDRAW || (style & BS_PUSHLIKE);
    if (pushLike) {
        if (checked) {
            FillRect(dc, &client, GetSysColorBrush(COLOR_BTNHIGHLIGHT));
        }
        Frame(dc, client, kind == BS_DEFPUSHBUTTON ? RGB(0, 0, 0) : GetSysColor(COLOR_BTNSHADOW));
        RECT label = client;
        DrawText(dc, text.c_str(), -1, &label, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        return;
    }
    const LONG box = 13;
    const LONG top = client.top + (client.Height() - box) / 2;
    RECT square{client.left, top, client.left + box, top + box};
    FillRect(dc, &square, GetSysColorBrush(COLOR_WINDOW));
    Frame(dc, square, GetSysColor(COLOR_BTNSHADOW));
    if (checked) {
        MoveToEx(dc, square.left + 3, square.top + 6, nullptr);
        LineTo(dc, square.left + 5, square.top + 9);
        LineTo(dc, square.left + 10, square.top + 3);
    }
    RECT label{client.left + box + 4, client.top, client.right, client.bottom};
    DrawText(dc, text.c_str(), -1, &label, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
}

void PaintStatic(HWND hwnd, HDC dc, const RECT& client, DWORD style)
{
    if ((style & SS_TYPEMASK) == SS_BITMAP) {
        const HGDIOBJ bitmap = reinterpret_cast<HGDIOBJ>(SendMessage(hwnd, STM_GETIMAGE, 0, 0));
        BITMAP info;
        if (bitmap != nullptr && GetObject(bitmap, sizeof info, &info) != 0) {
            HDC memory = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(memory, bitmap);
            BitBlt(dc, 0, 0, info.bmWidth, info.bmHeight, memory, 0, 0, SRCCOPY);
            SelectObject(memory, old);
            DeleteDC(memory);
        }
        return;
    }
    const std::string text = TextOf(hwnd);
    RECT label = client;
    const UINT align = (style & SS_TYPEMASK) == SS_CENTER ? DT_CENTER : (style & SS_TYPEMASK) == SS_RIGHT ? DT_RIGHT : DT_LEFT;
    SetBkMode(dc, TRANSPARENT);
    DrawText(dc, text.c_str(), -1, &label, align);
}

// The selection's line, then the open list from its top entry on.
void PaintSimpleCombo(HWND hwnd, HDC dc, const RECT& client)
{
    constexpr LONG kLine = 16;
    SetBkMode(dc, TRANSPARENT);
    Frame(dc, RECT{client.left, client.top, client.right, client.top + kLine + 2}, GetSysColor(COLOR_BTNSHADOW));
    RECT line{client.left + 3, client.top + 1, client.right - 3, client.top + kLine + 1};
    const std::string selected = TextOf(hwnd);
    DrawText(dc, selected.c_str(), -1, &line, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    const RECT list{client.left, client.top + kLine + 4, client.right, client.bottom};
    Frame(dc, list, GetSysColor(COLOR_BTNSHADOW));
    const LRESULT count = SendMessage(hwnd, CB_GETCOUNT, 0, 0);
    const LRESULT selection = SendMessage(hwnd, CB_GETCURSEL, 0, 0);
    LONG y = list.top + 1;
    for (LRESULT i = SendMessage(hwnd, CB_GETTOPINDEX, 0, 0); i < count && y + kLine <= list.bottom; ++i, y += kLine) {
        char text[256] = {};
        if (SendMessage(hwnd, CB_GETLBTEXTLEN, WPARAM(i), 0) >= LRESULT(sizeof text)) {
            continue;
        }
        SendMessage(hwnd, CB_GETLBTEXT, WPARAM(i), reinterpret_cast<LPARAM>(text));
        RECT entry{list.left + 1, y, list.right - 1, y + kLine};
        const bool chosen = i == selection;
        if (chosen) {
            FillRect(dc, &entry, GetSysColorBrush(COLOR_HIGHLIGHT));
        }
        const COLORREF previous = SetTextColor(dc, chosen ? RGB(255, 255, 255) : GetSysColor(COLOR_WINDOWTEXT));
        entry.left += 2;
        DrawText(dc, text, -1, &entry, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        SetTextColor(dc, previous);
    }
}

} // namespace

LRESULT PaintControl(HWND hwnd, UINT colourMessage)
{
    PAINTSTRUCT paint;
    HDC dc = BeginPaint(hwnd, &paint);
    if (dc == nullptr) {
        return 0;
    }
    RECT client;
    GetClientRect(hwnd, &client);
    const std::string name = ClassOf(hwnd);
    if (name == "#32770") {
        // A dialog's paint is its erase (WM_ERASEBKGND, with its own brush).
        EndPaint(hwnd, &paint);
        return 0;
    }
    const DWORD style = StyleOf(hwnd);
    SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
    SetBkColor(dc, colourMessage == WM_CTLCOLOREDIT ? GetSysColor(COLOR_WINDOW) : GetSysColor(COLOR_BTNFACE));
    HBRUSH brush = reinterpret_cast<HBRUSH>(AskColours(hwnd, colourMessage, reinterpret_cast<uintptr_t>(dc)));
    if (brush == nullptr) {
        brush = GetSysColorBrush(colourMessage == WM_CTLCOLOREDIT ? COLOR_WINDOW : COLOR_BTNFACE);
    }
    FillRect(dc, &client, brush);
    if (name == "BUTTON") {
        PaintButton(hwnd, dc, client, style);
    } else if (name == "STATIC") {
        PaintStatic(hwnd, dc, client, style);
    } else if (name == "COMBOBOX" && (style & 0x3) == CBS_SIMPLE) {
        PaintSimpleCombo(hwnd, dc, client);
    } else if (name == "EDIT" || name == "COMBOBOX") {
        Frame(dc, client, GetSysColor(COLOR_BTNSHADOW));
        RECT label{client.left + 3, client.top, client.right - 3, client.bottom};
        const std::string text = TextOf(hwnd);
        SetBkMode(dc, TRANSPARENT);
        DrawText(dc, text.c_str(), -1, &label, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
    } else if (name == "MSCTLS_TRACKBAR32") {
        const LRESULT minimum = SendMessage(hwnd, TBM_GETRANGEMIN, 0, 0);
        const LRESULT maximum = SendMessage(hwnd, TBM_GETRANGEMAX, 0, 0);
        const LRESULT position = SendMessage(hwnd, TBM_GETPOS, 0, 0);
        const bool vertical = (style & TBS_VERT) != 0;
        const LONG length = (vertical ? client.Height() : client.Width()) - 12;
        const LONG at = 6 + (maximum > minimum ? LONG((position - minimum) * length / (maximum - minimum)) : 0);
        if (vertical) {
            MoveToEx(dc, client.Width() / 2, 6, nullptr);
            LineTo(dc, client.Width() / 2, client.bottom - 6);
            Rectangle(dc, client.Width() / 2 - 8, at - 4, client.Width() / 2 + 8, at + 4);
        } else {
            MoveToEx(dc, 6, client.Height() / 2, nullptr);
            LineTo(dc, client.right - 6, client.Height() / 2);
            Rectangle(dc, at - 4, client.Height() / 2 - 8, at + 4, client.Height() / 2 + 8);
        }
    } else if (name == "MSCTLS_UPDOWN32") {
        Frame(dc, RECT{0, 0, client.right, client.bottom / 2}, GetSysColor(COLOR_BTNSHADOW));
        Frame(dc, RECT{0, client.bottom / 2, client.right, client.bottom}, GetSysColor(COLOR_BTNSHADOW));
    } else if (name == "SYSTABCONTROL32") {
        const LRESULT count = SendMessage(hwnd, TCM_GETITEMCOUNT, 0, 0);
        RECT page = client;
        SendMessage(hwnd, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&page));
        Frame(dc, RECT{page.left - 2, page.top - 2, page.right + 2, page.bottom + 2}, GetSysColor(COLOR_BTNSHADOW));
        static_cast<void>(count);
    }
    EndPaint(hwnd, &paint);
    return 0;
}

} // namespace ui
