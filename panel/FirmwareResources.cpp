/*
 * Builds the two firmware-update dialog templates in code and adds them to a resource module under
 * their dialog ids. Page gives both the same child-page frame of 331 by 217 dialog units. Text,
 * Edit and Button make items with fixed styles, with edit and button sizes also fixed. Update1Page
 * holds a heading and two empty text areas. Update2Page lays out a header, a main row and fifteen
 * further rows of editable unit fields with version labels. A right-hand column holds three action
 * buttons, a status area and a link label.
 */
#include "panel/FirmwareResources.h"

#include "panel/UpdateIds.h"
#include "platform/ui/Messages.h"

#include <string>

namespace panel {

namespace {

using namespace ui;

constexpr DWORD kShown = WS_VISIBLE;
constexpr DWORD kTab = WS_VISIBLE | WS_TABSTOP;

DialogTemplate Page(const char* caption)
{
    DialogTemplate page;
    page.style = WS_CHILD | WS_CAPTION | DS_SETFONT | DS_CONTROL;
    page.cx = 331;
    page.cy = 217;
    page.caption = caption;
    page.font = "MS Sans Serif";
    page.pointSize = 8;
    return page;
}

DialogItem Text(int32_t id, const char* text, int16_t x, int16_t y, int16_t cx, int16_t cy)
{
    return {"STATIC", text, id, SS_LEFT | kShown, 0, x, y, cx, cy};
}

DialogItem Edit(int32_t id, const char* text, int16_t x, int16_t y)
{
    return {"EDIT", text, id, ES_AUTOHSCROLL | WS_BORDER | kTab, 0, x, y, 120, 11};
}

DialogItem Button(int32_t id, const char* text, int16_t y)
{
    return {"BUTTON", text, id, BS_PUSHBUTTON | kTab, 0, 214, y, 110, 14};
}

DialogTemplate Update1Page()
{
    DialogTemplate page = Page("Firmware");
    page.items = {
        Text(-1, "Firmware update", 7, 7, 317, 10),
        Text(kIdcUpdateText1, "", 7, 24, 317, 40),
        Text(kIdcUpdateText2, "", 7, 70, 317, 40),
    };
    return page;
}

DialogTemplate Update2Page()
{
    DialogTemplate page = Page("Update");
    page.items = {
        Text(-1, "Unit", 7, 4, 120, 8),
        Text(-1, "ARM/FPGA", 132, 4, 60, 8),
        Edit(kIdcMainUpdateRow, "test", 7, 14),
        Text(kIdcMainVersions, "", 132, 16, 60, 8),
    };
    for (int16_t i = 0; i < 15; ++i) {
        // Rows start at 30 and step by 12, so row 0 sits at y 30 and row 14 at 198. Each version
        // label sits 2 units lower to line up with its edit box.
        const int16_t y = int16_t(30 + 12 * i);
        // Row ids are consecutive, so row i uses kIdcFirstUpdateRow + i and its label uses
        // kIdcFirstRowVersions + i.
        page.items.push_back(Edit(kIdcFirstUpdateRow + i, "", 7, y));
        page.items.push_back(Text(kIdcFirstRowVersions + i, "", 132, int16_t(y + 2), 60, 8));
    }
    page.items.push_back(Button(kIdcUpdateAll, "Update All Units", 14));
    page.items.push_back(Button(kIdcUpdateOlder, "Update Older Units", 32));
    page.items.push_back(Button(kIdcIdentifyUnit, "Identify Unit", 50));
    page.items.push_back(Text(kIdcUpdateStatus, "", 214, 72, 110, 110));
    page.items.push_back(Text(kIdcUpdateLink, "Vexa product page", 214, 196, 110, 10));
    return page;
}

} // namespace

void AddFirmwareTemplates(ResourceModule& module)
{
    module.dialogs[kDialogUpdate1] = Update1Page();
    module.dialogs[kDialogUpdate2] = Update2Page();
}

} // namespace panel
