// The single-line edit. Its limit counts UTF-8 bytes and never cuts a
// character; a paste inserts without character messages.
#include "platform/ui/controls/ControlSupport.h"
#include "platform/ui/controls/Utf8.h"
#include "platform/ui/Shell.h"

#include <algorithm>

namespace ui {

namespace {

// Selection ends are byte offsets into the window's text and may come in either order; while
// caretSet is false, every reader treats both ends as the text's end.
struct EditState : ControlState {
    size_t limit = 30000;
    size_t selStart = 0;
    size_t selEnd = 0;
    bool caretSet = false;
};

// Empty when the handle has no window in the caller's desktop.
std::string TextOf(HWND hwnd)
{
    Window* window = CallerDesktop("edit").Find(hwnd);
    return window == nullptr ? std::string() : window->text;
}

void SetText(HWND hwnd, const std::string& text)
{
    Desktop& desktop = CallerDesktop("edit");
    if (Window* window = desktop.Find(hwnd)) {
        window->text = text;
        // Besides replacing the text, each change is recorded in textHistory with the desktop
        // clock's time.
        window->textHistory.push_back({text, desktop.Clock().Now()});
    }
    InvalidateRect(hwnd, nullptr, TRUE);
}

// Replaces the selection with as much of `insert` as the limit lets in;
// whether anything changed.
bool Replace(HWND hwnd, const std::string& insert)
{
    EditState& state = StateOf<EditState>(hwnd);
    std::string text = TextOf(hwnd);
    // No caret placed since the last WM_SETTEXT: the insert goes at the end.
    if (!state.caretSet) {
        state.selStart = state.selEnd = text.size();
    }
    // Orders and clamps the ends. With text of 6 bytes, limit 8 and selection 2..4, kept is 4 and
    // room 4, so a 6-byte insert is cut to at most 4 bytes of whole characters and beeps.
    const size_t start = std::min({state.selStart, state.selEnd, text.size()});
    const size_t end = std::min(std::max(state.selStart, state.selEnd), text.size());
    const size_t kept = text.size() - (end - start);
    const size_t room = state.limit > kept ? state.limit - kept : 0;
    const std::string fitted = WholePrefix(insert, room);
    if (fitted.size() < insert.size()) {
        MessageBeep(0);
    }
    // Nothing fits and nothing is selected: the text is untouched and callers send no EN_CHANGE.
    if (fitted.empty() && start == end) {
        return false;
    }
    text = text.substr(0, start) + fitted + text.substr(end);
    // The caret lands just after what was inserted.
    state.selStart = state.selEnd = start + fitted.size();
    state.caretSet = true;
    SetText(hwnd, text);
    return true;
}

} // namespace

LRESULT EditProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_GETDLGCODE:
        return DLGC_WANTCHARS | DLGC_HASSETSEL | DLGC_WANTARROWS;
    case WM_SETTEXT: {
        EditState& state = StateOf<EditState>(hwnd);
        SetText(hwnd, lParam == 0 ? "" : reinterpret_cast<const char*>(lParam));
        state.caretSet = false;
        return TRUE;
    }
    case EM_LIMITTEXT:
        // Zero sets the largest limit rather than none.
        StateOf<EditState>(hwnd).limit = wParam == 0 ? 0x7FFFFFFE : wParam;
        return 0;
    case EM_GETLIMITTEXT:
        return LRESULT(StateOf<EditState>(hwnd).limit);
    case EM_SETSEL: {
        EditState& state = StateOf<EditState>(hwnd);
        const size_t size = TextOf(hwnd).size();
        const intptr_t start = intptr_t(wParam);
        const intptr_t end = lParam;
        // A negative start drops the selection and puts the caret at the end; ends past the text
        // are clamped to its length.
        state.selStart = start < 0 ? size : std::min(size_t(start), size);
        state.selEnd = end < 0 ? size : std::min(size_t(end), size);
        if (start < 0) {
            state.selEnd = state.selStart;
        }
        state.caretSet = true;
        return 0;
    }
    case EM_GETSEL: {
        EditState& state = StateOf<EditState>(hwnd);
        const size_t size = TextOf(hwnd).size();
        const size_t start = state.caretSet ? state.selStart : size;
        const size_t end = state.caretSet ? state.selEnd : size;
        if (wParam != 0) {
            *reinterpret_cast<DWORD*>(wParam) = DWORD(start);
        }
        if (lParam != 0) {
            *reinterpret_cast<DWORD*>(lParam) = DWORD(end);
        }
        // The return keeps only 16 bits of each end; offsets above 65535 arrive whole only through
        // the DWORD pointers.
        return LRESULT(MAKELPARAM(WORD(start), WORD(end)));
    }
    case EM_SETREADONLY: {
        // Only the style: the edit's colour question tells read-only apart.
        const intptr_t style = GetWindowLongPtr(hwnd, GWL_STYLE);
        SetWindowLongPtr(hwnd, GWL_STYLE, wParam != 0 ? (style | ES_READONLY) : (style & ~intptr_t(ES_READONLY)));
        return TRUE;
    }
    case EM_SCROLLCARET:
        // The stand-in's edit shows its whole text: there is nothing to scroll.
        return TRUE;
    case EM_REPLACESEL:
        // Unlike typing and WM_PASTE, this replacement sends no EN_CHANGE.
        Replace(hwnd, lParam == 0 ? "" : reinterpret_cast<const char*>(lParam));
        return 0;
    case WM_CHAR: {
        if (wParam == VK_BACK) {
            EditState& state = StateOf<EditState>(hwnd);
            std::string text = TextOf(hwnd);
            if (!state.caretSet) {
                state.selStart = state.selEnd = text.size();
            }
            size_t start = std::min(state.selStart, state.selEnd);
            const size_t end = std::max(state.selStart, state.selEnd);
            if (start == end) {
                // With nothing selected, Backspace removes the whole character before the caret;
                // if start is still equal to end, nothing is removed and nothing is sent.
                start = PreviousCharacter(text, end);
            }
            if (start == end) {
                return 0;
            }
            text.erase(start, end - start);
            state.selStart = state.selEnd = start;
            state.caretSet = true;
            SetText(hwnd, text);
            NotifyCommand(hwnd, EN_CHANGE);
            return 0;
        }
        // Other control characters are dropped; each remaining code point is encoded as UTF-8 and
        // goes through the limit in Replace.
        if (wParam < 0x20) {
            return 0;
        }
        if (Replace(hwnd, EncodeUtf8(uint32_t(wParam)))) {
            NotifyCommand(hwnd, EN_CHANGE);
        }
        return 0;
    }
    case WM_KEYDOWN:
        // Up and Down step a buddied up-down first; only when none steps do they go to the default
        // handling.
        if ((wParam == WPARAM(VK_UP) || wParam == WPARAM(VK_DOWN)) && StepFromBuddy(hwnd, wParam == WPARAM(VK_UP))) {
            return 0;
        }
        return DefWindowProc(hwnd, message, wParam, lParam);
    case WM_PASTE:
        if (Replace(hwnd, CallerDesktop("edit").Clipboard())) {
            NotifyCommand(hwnd, EN_CHANGE);
        }
        return 0;
    case WM_LBUTTONDOWN: {
        // The click puts the caret at the end of the text.
        SetFocus(hwnd);
        EditState& state = StateOf<EditState>(hwnd);
        state.selStart = state.selEnd = TextOf(hwnd).size();
        state.caretSet = true;
        return 0;
    }
    case WM_SETFOCUS:
        // Repaints, then tells the parent with EN_SETFOCUS; WM_KILLFOCUS below does the same with
        // EN_KILLFOCUS.
        InvalidateRect(hwnd, nullptr, TRUE);
        NotifyCommand(hwnd, EN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        InvalidateRect(hwnd, nullptr, TRUE);
        NotifyCommand(hwnd, EN_KILLFOCUS);
        return 0;
    case WM_PAINT:
        return PaintControl(hwnd, WM_CTLCOLOREDIT);
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace ui
