#pragma once
// Whether each label of a template fits its control when drawn in the
// template's font: push buttons inside their frame, check boxes and radio
// buttons after the box, group boxes after their indent, statics on their
// line or, when they wrap, within their height.

#include "platform/ui/Fonts.h"
#include "platform/ui/Messages.h"
#include "platform/ui/Resources.h"
#include "platform/ui/TextLines.h"

#include <string>
#include <vector>

namespace uitest {

inline std::vector<std::string> LabelsThatDoNotFit(const ui::DialogTemplate& dialog)
{
    using namespace ui;
    // Where the label starts inside a check box (box and gap) and a group box.
    constexpr LONG kBoxAndGap = 17;
    constexpr LONG kGroupIndent = 8;
    constexpr LONG kButtonFrame = 2;
    const LOGFONT font = DialogLogFont(dialog.font, dialog.pointSize);
    std::vector<std::string> problems;
    for (const DialogItem& item : dialog.items) {
        const bool button = item.className == "BUTTON";
        if ((!button && item.className != "STATIC") || item.text.empty() || (!button && (item.style & SS_TYPEMASK) == SS_BITMAP)) {
            continue;
        }
        const RECT pixels = DialogUnitsToPixels(RECT{item.x, item.y, item.x + item.cx, item.y + item.cy});
        LONG width = pixels.Width();
        UINT format = DT_SINGLELINE;
        if (button) {
            const DWORD kind = item.style & BS_TYPEMASK;
            const bool box = kind == BS_CHECKBOX || kind == BS_AUTOCHECKBOX || kind == BS_RADIOBUTTON || kind == BS_AUTORADIOBUTTON;
            width -= box ? kBoxAndGap : kind == BS_GROUPBOX ? kGroupIndent : 2 * kButtonFrame;
        } else if ((item.style & SS_TYPEMASK) != SS_LEFTNOWORDWRAP) {
            format = DT_WORDBREAK;
        }
        LONG widest = 0;
        LONG height = 0;
        for (const TextLine& line : LayOutText(font, item.text, format, width)) {
            widest = std::max(widest, line.size.cx);
            height += line.size.cy;
        }
        if (widest > width || height > pixels.Height()) {
            problems.push_back(item.className + " " + std::to_string(item.id) + " \"" + item.text + "\": " +
                               std::to_string(widest) + " x " + std::to_string(height) + " in " + std::to_string(width) +
                               " x " + std::to_string(pixels.Height()));
        }
    }
    return problems;
}

} // namespace uitest
