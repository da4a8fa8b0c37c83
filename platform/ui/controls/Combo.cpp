// The combo box: a drop-down list, or a simple one whose list stays open.
// A choice by the user takes the focus, sets the selection and notifies only
// when the index changed. Texts are found without regard to case.
#include "platform/ui/controls/ControlSupport.h"

#include <cstring>
#include <strings.h>

namespace ui {

namespace {

struct Item {
    std::string text;
    LPARAM data = 0;
};

// `selection` is -1 when nothing is chosen.
struct ComboState : ControlState {
    std::vector<Item> items;
    intptr_t selection = -1;
    // The entry shown first in a simple combo's open list.
    intptr_t top = 0;
};

bool Valid(const ComboState& state, intptr_t index)
{
    return index >= 0 && size_t(index) < state.items.size();
}

void Choose(HWND hwnd, intptr_t index)
{
    // The focus is taken even when the index is invalid or already chosen.
    SetFocus(hwnd);
    ComboState& state = StateOf<ComboState>(hwnd);
    if (!Valid(state, index) || index == state.selection) {
        return;
    }
    state.selection = index;
    InvalidateRect(hwnd, nullptr, TRUE);
    NotifyCommand(hwnd, CBN_SELCHANGE);
}

} // namespace

LRESULT ComboProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    ComboState& state = StateOf<ComboState>(hwnd);
    const intptr_t index = intptr_t(wParam);
    switch (message) {
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case CB_ADDSTRING: {
        // A null lParam adds an empty entry.
        Item item{lParam == 0 ? "" : reinterpret_cast<const char*>(lParam)};
        size_t at = state.items.size();
        if (StyleOf(hwnd) & CBS_SORT) {
            at = 0;
            // Case-insensitive, and after equal entries: adding "banana" to "apple", "Banana" puts
            // it at index 2.
            while (at < state.items.size() && strcasecmp(state.items[at].text.c_str(), item.text.c_str()) <= 0) {
                ++at;
            }
        }
        state.items.insert(state.items.begin() + ptrdiff_t(at), std::move(item));
        // Shifts the selection so it keeps pointing at the same entry.
        if (state.selection >= intptr_t(at)) {
            ++state.selection;
        }
        return LRESULT(at);
    }
    case CB_INSERTSTRING: {
        // A negative or too-large index, -1 included, appends the entry.
        const size_t at = index < 0 || size_t(index) > state.items.size() ? state.items.size() : size_t(index);
        state.items.insert(state.items.begin() + ptrdiff_t(at), Item{lParam == 0 ? "" : reinterpret_cast<const char*>(lParam)});
        if (state.selection >= intptr_t(at)) {
            ++state.selection;
        }
        return LRESULT(at);
    }
    case CB_DELETESTRING:
        if (!Valid(state, index)) {
            return CB_ERR;
        }
        state.items.erase(state.items.begin() + index);
        // Deleting the chosen entry leaves nothing chosen. The count of entries left is returned.
        if (state.selection == index) {
            state.selection = -1;
        } else if (state.selection > index) {
            --state.selection;
        }
        return LRESULT(state.items.size());
    case CB_RESETCONTENT:
        state.items.clear();
        state.selection = -1;
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case CB_GETCOUNT:
        return LRESULT(state.items.size());
    case CB_GETCURSEL:
        return state.selection;
    case CB_SETCURSEL:
        // By code: no notification.
        state.selection = Valid(state, index) ? index : -1;
        InvalidateRect(hwnd, nullptr, TRUE);
        return Valid(state, index) ? index : CB_ERR;
    case CB_GETLBTEXT:
        if (!Valid(state, index) || lParam == 0) {
            return CB_ERR;
        }
        // Copies the terminator too, so the buffer must hold the CB_GETLBTEXTLEN length plus one.
        std::memcpy(reinterpret_cast<char*>(lParam), state.items[size_t(index)].text.c_str(),
                    state.items[size_t(index)].text.size() + 1);
        return LRESULT(state.items[size_t(index)].text.size());
    case CB_GETLBTEXTLEN:
        return Valid(state, index) ? LRESULT(state.items[size_t(index)].text.size()) : CB_ERR;
    case CB_GETITEMDATA:
        return Valid(state, index) ? state.items[size_t(index)].data : CB_ERR;
    case CB_SETITEMDATA:
        if (!Valid(state, index)) {
            return CB_ERR;
        }
        state.items[size_t(index)].data = lParam;
        return 0;
    case CB_FINDSTRINGEXACT: {
        // From the entry after `index` on, wrapping round to it.
        const size_t count = state.items.size();
        // With 3 entries and index 1, the entries are tried in the order 2, 0, 1. An invalid
        // index, such as -1, starts at 0. An empty list returns CB_ERR at once.
        const size_t start = Valid(state, index) ? size_t(index) + 1 : 0;
        for (size_t k = 0; lParam != 0 && k < count; ++k) {
            const size_t i = (start + k) % count;
            if (strcasecmp(state.items[i].text.c_str(), reinterpret_cast<const char*>(lParam)) == 0) {
                return LRESULT(i);
            }
        }
        return CB_ERR;
    }
    case CB_GETTOPINDEX:
        // A top index left out of range by deletions answers 0.
        return Valid(state, state.top) ? state.top : 0;
    case CB_SETTOPINDEX:
        if (!Valid(state, index)) {
            return CB_ERR;
        }
        state.top = index;
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_GETTEXT: {
        const std::string text = Valid(state, state.selection) ? state.items[size_t(state.selection)].text : "";
        if (wParam == 0 || lParam == 0) {
            return 0;
        }
        // Copies at most wParam − 1 bytes and terminates: wParam 4 with "Apple" gives "App" and
        // returns 3.
        const size_t length = std::min<size_t>(text.size(), wParam - 1);
        std::memcpy(reinterpret_cast<char*>(lParam), text.data(), length);
        reinterpret_cast<char*>(lParam)[length] = '\0';
        return LRESULT(length);
    }
    case WM_GETTEXTLENGTH:
        return Valid(state, state.selection) ? LRESULT(state.items[size_t(state.selection)].text.size()) : 0;
    case WM_STANDIN_CHOOSE:
        Choose(hwnd, index);
        return 0;
    case WM_KEYDOWN:
        if (wParam == WPARAM(VK_DOWN) || wParam == WPARAM(VK_UP)) {
            // Arrows step one entry. Past either end, Choose drops the invalid index, so the
            // selection stays put. With nothing chosen, down moves to entry 0.
            Choose(hwnd, state.selection + (wParam == WPARAM(VK_DOWN) ? 1 : -1));
        }
        return 0;
    case WM_LBUTTONDOWN:
        // A click only takes the focus; it chooses nothing.
        SetFocus(hwnd);
        return 0;
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        // The look shows the focus.
        InvalidateRect(hwnd, nullptr, TRUE);
        return 0;
    case WM_PAINT:
        return PaintControl(hwnd, WM_CTLCOLOREDIT);
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace ui
