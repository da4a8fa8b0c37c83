// The tab control: tabs along the top; a choice by the user asks the parent
// first (TCN_SELCHANGING may refuse), then tells it (TCN_SELCHANGE).
#include "platform/ui/controls/ControlSupport.h"

namespace ui {

namespace {

constexpr LONG kTabWidth = 64;
constexpr LONG kTabHeight = 20;

struct TabItem {
    std::string text;
    LPARAM data = 0;
};

struct TabState : ControlState {
    std::vector<TabItem> items;
    intptr_t selection = -1;
};

void Choose(HWND hwnd, intptr_t index)
{
    SetFocus(hwnd);
    TabState& state = StateOf<TabState>(hwnd);
    if (index < 0 || size_t(index) >= state.items.size() || index == state.selection) {
        return;
    }
    NMHDR header;
    if (NotifyRecord(hwnd, header, TCN_SELCHANGING) != 0) {
        return;
    }
    StateOf<TabState>(hwnd).selection = index;
    InvalidateRect(hwnd, nullptr, TRUE);
    NotifyRecord(hwnd, header, TCN_SELCHANGE);
}

} // namespace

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
        const size_t at = index < 0 || size_t(index) > state.items.size() ? state.items.size() : size_t(index);
        state.items.insert(state.items.begin() + ptrdiff_t(at),
                           TabItem{(item->mask & TCIF_TEXT) && item->pszText ? item->pszText : "",
                                   (item->mask & TCIF_PARAM) ? item->lParam : 0});
        if (state.selection < 0) {
            state.selection = 0;
        } else if (state.selection >= intptr_t(at)) {
            ++state.selection;
        }
        InvalidateRect(hwnd, nullptr, TRUE);
        return LRESULT(at);
    }
    case TCM_DELETEALLITEMS:
        state.items.clear();
        state.selection = -1;
        return TRUE;
    case TCM_GETITEMCOUNT:
        return LRESULT(state.items.size());
    case TCM_GETCURSEL:
        return state.selection;
    case TCM_SETCURSEL: {
        const intptr_t previous = state.selection;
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
        *reinterpret_cast<RECT*>(lParam) = RECT{2 + LONG(index) * kTabWidth, 2, 2 + LONG(index + 1) * kTabWidth, 2 + kTabHeight};
        return TRUE;
    case TCM_ADJUSTRECT: {
        auto* rect = reinterpret_cast<RECT*>(lParam);
        if (rect == nullptr) {
            return 0;
        }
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
        for (size_t i = 0; i < state.items.size(); ++i) {
            const RECT tab{2 + LONG(i) * kTabWidth, 2, 2 + LONG(i + 1) * kTabWidth, 2 + kTabHeight};
            if (tab.Contains(point)) {
                Choose(hwnd, intptr_t(i));
                return 0;
            }
        }
        SetFocus(hwnd);
        return 0;
    }
    case WM_KEYDOWN:
        if (wParam == WPARAM(VK_LEFT) || wParam == WPARAM(VK_RIGHT)) {
            Choose(hwnd, state.selection + (wParam == WPARAM(VK_RIGHT) ? 1 : -1));
        }
        return 0;
    case WM_PAINT:
        return PaintControl(hwnd, WM_CTLCOLORSTATIC);
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace ui
