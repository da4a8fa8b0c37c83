#pragma once
// One window of the desktop as the window system keeps it.

#include "platform/ui/Types.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ui {

class ProgramProcess;
struct WindowClass;

// What a control keeps besides the window itself.
struct ControlState {
    virtual ~ControlState() = default;
};

// A text a window showed, and when (virtual time, in bus cycles).
struct TextShown {
    std::string text;
    uint64_t cycle = 0;
};

struct Window {
    HWND handle = nullptr;
    const WindowClass* windowClass = nullptr;
    WNDPROC proc = nullptr;
    DWORD style = 0;
    DWORD exStyle = 0;
    std::string text;
    // Every text set since creation, in order.
    std::vector<TextShown> textHistory;
    // Relative to the parent's client area; a top-level window's to the screen.
    RECT rect;
    Window* parent = nullptr;
    HWND owner = nullptr;
    // First is topmost, and first in the tab order.
    std::vector<Window*> children;
    uint32_t thread = 0;
    ProgramProcess* process = nullptr;
    intptr_t controlId = 0;
    intptr_t userData = 0;
    // The dialog's slots (DWLP_MSGRESULT, DWLP_USER).
    intptr_t dialogResult = 0;
    intptr_t dialogUser = 0;
    HANDLE font = nullptr;
    HICON icons[2] = {nullptr, nullptr};
    std::unique_ptr<ControlState> control;
    // A dialog's procedure and its end.
    intptr_t (*dialogProc)(HWND, UINT, uintptr_t, intptr_t) = nullptr;
    bool dialogEnded = false;
    intptr_t dialogEndResult = 0;
    // Nesting of dispatches into this window; a window destroyed in its own
    // dispatch is freed once they unwind.
    int dispatching = 0;
    bool destroyed = false;
    bool invalid = false;
    bool erase = false;

    bool Visible() const { return (style & 0x10000000) != 0; }
    bool Enabled() const { return (style & 0x08000000) == 0; }
    bool Child() const { return (style & 0x40000000) != 0; }
};

} // namespace ui
