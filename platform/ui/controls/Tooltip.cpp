// The tooltip control keeps its tools {window, id, rectangle, text}; nothing
// pops up here, so the messages relayed to it change nothing.
#include "platform/ui/controls/ControlSupport.h"

#include <cstring>

namespace ui {

namespace {

// Identifies a tool by its (hwnd, id) pair. Adding the same pair twice keeps both entries, so a
// later delete removes both and a text update changes both.
struct Tool {
    HWND hwnd;
    uintptr_t id;
    RECT rect;
    std::string text;
};

struct TooltipState : ControlState {
    std::vector<Tool> tools;
    bool active = true;
};

} // namespace

LRESULT TooltipProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    TooltipState& state = StateOf<TooltipState>(hwnd);
    // The cast is done for every message, but the pointer is read only in the cases that carry a
    // TOOLINFO.
    const auto* info = reinterpret_cast<const TOOLINFO*>(lParam);
    switch (message) {
    case TTM_ADDTOOL:
        if (info == nullptr) {
            return FALSE;
        }
        // A null text is stored as an empty string.
        state.tools.push_back(Tool{info->hwnd, info->uId, info->rect, info->lpszText ? info->lpszText : ""});
        return TRUE;
    case TTM_DELTOOL:
        if (info != nullptr) {
            std::erase_if(state.tools, [info](const Tool& tool) { return tool.hwnd == info->hwnd && tool.id == info->uId; });
        }
        return 0;
    case TTM_UPDATETIPTEXT:
        if (info != nullptr) {
            for (Tool& tool : state.tools) {
                if (tool.hwnd == info->hwnd && tool.id == info->uId) {
                    tool.text = info->lpszText ? info->lpszText : "";
                }
            }
        }
        return 0;
    case TTM_RELAYEVENT:
        return 0;
    case TTM_GETTOOLCOUNT:
        return LRESULT(state.tools.size());
    case TTM_ACTIVATE:
        state.active = wParam != 0;
        return 0;
    // wParam is the buffer size in characters, including the terminator. Only the first matching
    // tool answers.
    case TTM_GETTEXT: {
        auto* query = reinterpret_cast<TOOLINFO*>(lParam);
        if (query == nullptr || query->lpszText == nullptr || wParam == 0) {
            return 0;
        }
        for (const Tool& tool : state.tools) {
            if (tool.hwnd == query->hwnd && tool.id == query->uId) {
                // The copy is cut to fit the buffer. For example, the text "Save file" with wParam
                // 5 copies "Save", writes the terminator and returns 4.
                const size_t length = std::min<size_t>(tool.text.size(), wParam - 1);
                char* out = const_cast<char*>(query->lpszText);
                std::memcpy(out, tool.text.data(), length);
                out[length] = '\0';
                return LRESULT(length);
            }
        }
        return 0;
    }
    case WM_NCHITTEST:
        // Mouse hits pass through to the window beneath.
        return HTTRANSPARENT;
    default:
        return DefWindowProc(hwnd, message, wParam, lParam);
    }
}

} // namespace ui
