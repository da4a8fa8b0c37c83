#pragma once
// How DrawText lays a string out: the mnemonic marks taken out, then, with
// word breaking, the lines that fit a width.

#include "platform/ui/Gdi.h"

#include <string>
#include <vector>

namespace ui {

struct TextLine {
    std::string text;
    SIZE size;
    // The byte in `text` of the mnemonic letter, or -1.
    int32_t underline = -1;
};

// The lines DrawText draws of `text` in `font` with `format` within `width`.
// Always at least one line, so that an empty text still has a height.
std::vector<TextLine> LayOutText(const LOGFONT& font, const std::string& text, UINT format, LONG width);

} // namespace ui
