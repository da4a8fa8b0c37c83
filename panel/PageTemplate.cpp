/*
 * Builds the empty child page that every panel page starts from: 331 by 217 dialog units, in an
 * 8-point font, with the given caption.
 */
#include "panel/PageTemplate.h"


namespace panel {

ui::DialogTemplate PageTemplate(const char* caption)
{
    using namespace ui;
    DialogTemplate page;
    page.style = WS_CHILD | WS_CAPTION | DS_SETFONT | DS_CONTROL;
    page.cx = 331;
    page.cy = 217;
    page.caption = caption;
    page.font = "MS Sans Serif";
    page.pointSize = 8;
    return page;
}

} // namespace panel
