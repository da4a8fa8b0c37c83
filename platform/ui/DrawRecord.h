#pragma once
// One drawing call as a context recorded it, for tests to read.

#include "platform/ui/Types.h"

#include <string>
#include <vector>

namespace ui {

struct DrawRecord {
    // "line", "rectangle", "ellipse", "focus", "fill", "text", "blt", "pixel"
    std::string kind;
    std::vector<POINT> points;
    COLORREF penColour = 0;
    int32_t penWidth = 0;
    bool squareCaps = false;
    COLORREF brushColour = 0;
    COLORREF textColour = 0;
    COLORREF backColour = 0;
    DWORD rop = 0;
    std::string text;
    // The window whose context drew it (none for a memory context).
    HWND window = nullptr;
};

} // namespace ui
