// Template 110: the fifteen name edits in list order, the buttons beside
// them, and the link under them.
#include "panel/Brio.h"
#include "panel/CarriedResources.h"
#include "platform/ui/Messages.h"

#include <string>

namespace panel {

// Builds the page's dialog template in dialog units. Each of the fifteen rows has a right-aligned
// label "1." to "15." and an edit 190 wide. Row y is 6 + row * 13, so row 14 sits at 188 and its
// edit ends at 200, above the link at 203. The buttons stack 20 units apart at x 224 (6, 26, 46,
// 66, 86).
ui::DialogTemplate BrioTemplate()
{
    using namespace ui;
    DialogTemplate page;
    page.style = WS_CHILD | WS_CAPTION | DS_SETFONT | DS_CONTROL;
    page.cx = 331;
    page.cy = 217;
    page.caption = "Brio Units";
    page.font = "MS Sans Serif";
    page.pointSize = 8;
    const DWORD shown = WS_VISIBLE;
    const DWORD tab = WS_VISIBLE | WS_TABSTOP;
    for (int row = 0; row < kBrioRows; ++row) {
        const int16_t y = int16_t(6 + row * 13);
        page.items.push_back({"STATIC", std::to_string(row + 1) + ".", -1, SS_RIGHT | shown, 0, 4, int16_t(y + 2), 14, 8});
        // Edit ids follow the rows, so row i is kIdcFirstBrioName + i, the mapping the page uses
        // to find a row's edit.
        page.items.push_back({"EDIT", "", kIdcFirstBrioName + row, ES_AUTOHSCROLL | WS_BORDER | tab, 0, 22, y, 190, 12});
    }
    const struct {
        int32_t id;
        const char* text;
    } buttons[] = {
        {kIdcBrioIdentify, "Identify"},     {kIdcBrioMoveUp, "Move Up"}, {kIdcBrioMoveDown, "Move Down"},
        {kIdcBrioUpdateNames, "Update Names"}, {kIdcBrioRevert, "Revert"},
    };
    int16_t y = 6;
    for (const auto& button : buttons) {
        page.items.push_back({"BUTTON", button.text, button.id, BS_PUSHBUTTON | tab, 0, 224, y, 100, 14});
        y = int16_t(y + 20);
    }
    page.items.push_back({"STATIC", "Vexa on the web", kIdcBrioLink, SS_LEFT | shown, 0, 22, 203, 200, 10});
    return page;
}

} // namespace panel
