// The tab control: tabs along the top, each as wide as its label; a choice
// by the user asks the parent first (TCN_SELCHANGING may refuse), then tells
// it (TCN_SELCHANGE).
#include "platform/ui/Fonts.h"
#include "platform/ui/Gdi.h"
#include "platform/ui/controls/ControlSupport.h"

#include <algorithm>

namespace ui {

namespace {

// Tab height; the strip, the page frame and TCM_ADJUSTRECT all depend on it.
constexpr LONG kTabHeight = 20;
// Left and right of a label inside its tab.
constexpr LONG kLabelMargin = 6;
// How far the chosen tab stands out of the row.
constexpr LONG kRaise = 2;

struct TabItem {
    std::string text;
    LPARAM data = 0;
};

// selection is -1 while there is none; the first insert into an empty control chooses index 0.
struct TabState : ControlState {
    std::vector<TabItem> items;
    intptr_t selection = -1;
};

LOGFONT FontOfControl(HWND hwnd)
{
    LOGFONT font;
    HGDIOBJ handle = reinterpret_cast<HGDIOBJ>(SendMessage(hwnd, WM_GETFONT, 0, 0));
    // Falls back to the stock GUI font when no font is set or its handle cannot be read.
    if (handle == nullptr || GetObject(handle, sizeof font, &font) == 0) {
        GetObject(GetStockObject(DEFAULT_GUI_FONT), sizeof font, &font);
    }
    return font;
}

// The tabs' rectangles on one row, each its label's width plus the margins.
// Hit testing, TCM_GETITEMRECT and the paint all use these.
std::vector<RECT> TabRects(HWND hwnd, const TabState& state)
{
    const LOGFONT font = FontOfControl(hwnd);
    std::vector<RECT> rects;
    // Starts at kRaise so the chosen tab, painted kRaise wider on each side, stays inside the
    // client. Labels 30 and 40 wide give tabs 2..44 and 44..96, both from 2 to 22.
    LONG left = kRaise;
    for (const TabItem& item : state.items) {
        const LONG right = left + MeasureText(font, item.text).cx + 2 * kLabelMargin;
        rects.push_back(RECT{left, kRaise, right, kRaise + kTabHeight});
        left = right;
    }
    return rects;
}

void Choose(HWND hwnd, intptr_t index)
{
    SetFocus(hwnd);
    TabState& state = StateOf<TabState>(hwnd);
    // Out of range or already chosen: the control only takes the focus, and the parent hears
    // nothing.
    if (index < 0 || size_t(index) >= state.items.size() || index == state.selection) {
        return;
    }
    NMHDR header;
    // A nonzero reply to TCN_SELCHANGING refuses the change.
    if (NotifyRecord(hwnd, header, TCN_SELCHANGING) != 0) {
        return;
    }
    StateOf<TabState>(hwnd).selection = index;
    InvalidateRect(hwnd, nullptr, TRUE);
    NotifyRecord(hwnd, header, TCN_SELCHANGE);
}

} // namespace

RECT TabStripArea(const RECT& client)
{
    // The strip is kRaise + kTabHeight + 1 = 23 pixels high, or less if the client is shorter.
    return RECT{client.left, client.top, client.right, std::min(client.bottom, kRaise + kTabHeight + 1)};
}

// The row of tabs over the page's frame: the chosen one raised and open
// into the page, every label in the control's font.
void PaintTabs(HWND hwnd, HDC dc, const RECT& client)
{
    TabState& state = StateOf<TabState>(hwnd);
    const std::vector<RECT> tabs = TabRects(hwnd, state);
    const COLORREF light = GetSysColor(COLOR_BTNHIGHLIGHT);
    const COLORREF shadow = GetSysColor(COLOR_BTNSHADOW);
    const LONG frameTop = kRaise + kTabHeight;
    const auto outline = [&](const RECT& tab) {
        Stroke(dc, {POINT{tab.left, tab.bottom}, POINT{tab.left, tab.top}, POINT{tab.right - 1, tab.top}}, light);
        Stroke(dc, {POINT{tab.right - 1, tab.top + 1}, POINT{tab.right - 1, tab.bottom}}, shadow);
    };
    // Unchosen tabs go first, then the frame, then the chosen tab over both, so it stands in
    // front.
    for (size_t i = 0; i < tabs.size(); ++i) {
        if (intptr_t(i) != state.selection) {
            outline(tabs[i]);
        }
    }
    RECT page = client;
    // The frame runs from the tabs' bottom edge and lies 2 pixels outside the display area that
    // TCM_ADJUSTRECT gives.
    SendMessage(hwnd, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&page));
    Outline(dc, RECT{page.left - 2, frameTop, page.right + 2, page.bottom + 2}, shadow);
    if (state.selection >= 0 && size_t(state.selection) < tabs.size()) {
        const RECT& chosen = tabs[size_t(state.selection)];
        // The chosen tab grows by kRaise on each side and reaches one pixel below frameTop,
        // covering the frame line under it so it opens into the page.
        const RECT raised{chosen.left - kRaise, chosen.top - kRaise, chosen.right + kRaise, frameTop + 1};
        FillRect(dc, &raised, GetSysColorBrush(COLOR_BTNFACE));
        outline(raised);
    }
    SetBkMode(dc, TRANSPARENT);
    for (size_t i = 0; i < tabs.size(); ++i) {
        RECT label = tabs[i];
        if (intptr_t(i) == state.selection) {
            // The chosen label rises kRaise / 2 = 1 pixel with its tab.
            label.top -= kRaise / 2;
            label.bottom -= kRaise / 2;
        }
        DrawText(dc, state.items[i].text.c_str(), -1, &label, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        if (intptr_t(i) == state.selection && GetFocus() == hwnd) {
            RECT outline{label.left + 2, label.top + 2, label.right - 2, label.bottom - 2};
            DrawFocusRect(dc, &outline);
        }
    }
}

LRESULT TabProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    TabState& state = StateOf<TabState>(hwnd);
    const intptr_t index = intptr_t(wParam);
    switch (message) {
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS;
    case TCM_INSERTITEM: {
        const auto* item = reinterpret_cast<const TCITEM*>(lParam);
        if (item == nullptr) {
            return -1;
        }
        // A negative index or one past the count appends.
        const size_t at = index < 0 || size_t(index) > state.items.size() ? state.items.size() : size_t(index);
        state.items.insert(state.items.begin() + ptrdiff_t(at),
                           TabItem{(item->mask & TCIF_TEXT) && item->pszText ? item->pszText : "",
                                   (item->mask & TCIF_PARAM) ? item->lParam : 0});
        // An insert at or before the chosen index moves the selection up one, so the same item
        // stays chosen.
        if (state.selection < 0) {
            state.selection = 0;
        } else if (state.selection >= intptr_t(at)) {
            ++state.selection;
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        return LRESULT(at);
    }
    case TCM_DELETEALLITEMS:
        // Clears without repainting.
        state.items.clear();
        state.selection = -1;
        return TRUE;
    case TCM_GETITEMCOUNT:
        return LRESULT(state.items.size());
    case TCM_GETCURSEL:
        return state.selection;
    case TCM_SETCURSEL: {
        const intptr_t previous = state.selection;
        // Unlike a user's choice, this sends no TCN notifications; it returns the previous
        // selection, or -1 for a bad index.
        if (index < 0 || size_t(index) >= state.items.size()) {
            return -1;
        }
        state.selection = index;
        InvalidateRect(hwnd, nullptr, TRUE);
        return previous;
    }
    case TCM_GETITEMRECT:
        if (index < 0 || size_t(index) >= state.items.size() || lParam == 0) {
            return FALSE;
        }
        *reinterpret_cast<RECT*>(lParam) = TabRects(hwnd, state)[size_t(index)];
        return TRUE;
    case TCM_ADJUSTRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (rect == nullptr) {
            return 0;
        }
        // Zero shrinks the window rectangle to the display area, nonzero grows it back: 4 pixels
        // on three sides and kTabHeight + 6 = 26 at the top.
        const LONG sign = wParam ? -1 : 1;
        rect->left += sign * 4;
        rect->right -= sign * 4;
        rect->top += sign * (kTabHeight + 6);
        rect->bottom -= sign * 4;
        return 0;
    }
    case WM_STANDIN_CHOOSE:
        Choose(hwnd, index);
        return 0;
    case WM_LBUTTONDOWN: {
        const POINT point{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const std::vector<RECT> tabs = TabRects(hwnd, state);
        for (size_t i = 0; i < tabs.size(); ++i) {
            // A click that misses every tab only takes the focus.
            if (tabs[i].Contains(point)) {
                Choose(hwnd, intptr_t(i));
                return 0;
            }
        }
        SetFocus(hwnd);
        return 0;
    }
    case WM_KEYDOWN:
        if (wParam == WPARAM(VK_LEFT) || wParam == WPARAM(VK_RIGHT)) {
            // Arrows move by one through Choose, so steps past either end are ignored; with no
            // selection, Right chooses index 0.
            Choose(hwnd, state.selection + (wParam == WPARAM(VK_RIGHT) ? 1 : -1));
        }
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // The look shows the focus.
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_PAINT:
        return PaintControl(hwnd, WM_CTLCOLORSTATIC);
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace ui
