// The routing page's template and the diagram's background: the lists
// along the top, the sources on the left, the outputs on the right, and the
// junctions between them drawn in the picture.
#include "panel/PageTemplate.h"
#include "panel/RoutingPage.h"

#include "platform/ui/Messages.h"

#include <cairo.h>

namespace panel {

namespace {

using namespace ui;

// The background control, in dialog units.
constexpr RECT kBackgroundUnits{72, 96, 258, 166};

DialogItem Label(int32_t id, const char* text, int16_t x, int16_t y, int16_t cx, DWORD align = SS_LEFT)
{
    return {"STATIC", text, id, align | kShown, 0, x, y, cx, 10};
}

DialogItem List(int32_t id, int16_t x)
{
    return {"COMBOBOX", "", id, CBS_DROPDOWNLIST | kTab, 0, x, 20, 100, 14};
}

DialogTemplate RoutingTemplate()
{
    DialogTemplate page = PageTemplate("Routing");
    const RECT& back = kBackgroundUnits;
    page.items = {
        Label(kIdcRouteLabel48, "Optical Output", 7, 8, 100),
        Label(kIdcRouteLabelCoax, "Coax Output", 115, 8, 100),
        Label(kIdcRouteLabel56, "Headphones", 223, 8, 100),
        List(kIdcRouteList48, 7),
        List(kIdcRouteCoaxList, 115),
        List(kIdcRouteList56, 223),
        Label(kIdcRouteLabelDiagram, "Signal Routing", 7, 80, 150),
        // The sources: the lines leave their right edges.
        Label(kIdcAnchor1, "SPDIF 1:2", 7, 98, 61, SS_RIGHT),
        Label(kIdcAnchor3, "ANLG 1:2", 7, 112, 61, SS_RIGHT),
        Label(kIdcAnchor2, "ADAT 1:8", 7, 126, 61, SS_RIGHT),
        Label(kIdcAnchor4, "ANLG 3:4", 7, 140, 61, SS_RIGHT),
        Label(kIdcAnchor5, "ANLG 7:8", 7, 154, 61, SS_RIGHT),
        // The outputs: the lines end at the markers' left edges, and the
        // names stand clear of the arrowheads beside them.
        Label(kIdcAnchor6, "", 262, 104, 2),
        Label(kIdcAnchor7, "", 262, 128, 2),
        Label(-1, "Headphones", 266, 104, 58),
        Label(-1, "Monitor Out", 266, 128, 58),
        {"STATIC", "", kIdcRouteBackground, SS_BITMAP | kShown, 0, int16_t(back.left), int16_t(back.top),
         int16_t(back.right - back.left), int16_t(back.bottom - back.top)},
    };
    page.initData[kIdcRouteList48] = {"ADAT 1:8", "Coax Output", "ANLG 7:8"};
    page.initData[kIdcRouteCoaxList] = {"SPDIF 1:2", "Duplicate of ANLG 1:2"};
    page.initData[kIdcRouteList56] = {"Mixer", "Direct Inputs"};
    return page;
}

// A junction's centre in the picture's pixels.
void Centre(const RECT& units, double& x, double& y)
{
    const RECT pixels = DialogUnitsToPixels(units);
    const RECT origin = DialogUnitsToPixels(kBackgroundUnits);
    x = (pixels.left + pixels.right) / 2 - origin.left;
    y = (pixels.top + pixels.bottom) / 2 - origin.top;
}

void DrawBackground(void* context)
{
    auto* cairo = static_cast<cairo_t*>(context);
    cairo_set_source_rgb(cairo, 0.93, 0.94, 0.96);
    cairo_paint(cairo);
    cairo_set_source_rgb(cairo, 0.62, 0.66, 0.74);
    cairo_set_line_width(cairo, 1);
    const RECT size = DialogUnitsToPixels(RECT{0, 0, kBackgroundUnits.right - kBackgroundUnits.left,
                                               kBackgroundUnits.bottom - kBackgroundUnits.top});
    cairo_rectangle(cairo, 0.5, 0.5, size.right - 1, size.bottom - 1);
    cairo_stroke(cairo);
    // P8 to P11 with their names, placed beside them.
    const struct {
        const char* name;
        double dx;
        double dy;
    } junctions[] = {{"Mixer", -34, -8}, {"Coax Out", -40, 20}, {"Direct", -16, -10}, {"Optical", -20, -12}};
    cairo_select_font_face(cairo, "sans-serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cairo, 10);
    for (int i = 0; i < 4; ++i) {
        double x = 0;
        double y = 0;
        Centre(kJunctionUnits[i], x, y);
        cairo_set_source_rgb(cairo, 0.16, 0.22, 0.36);
        cairo_arc(cairo, x, y, 5, 0, 6.2832);
        cairo_fill(cairo);
        cairo_move_to(cairo, x + junctions[i].dx, y + junctions[i].dy);
        cairo_show_text(cairo, junctions[i].name);
    }
}

} // namespace

void AddRoutingPageResources(ResourceModule& module)
{
    module.dialogs[kDialogRouting] = RoutingTemplate();
    const RECT size = DialogUnitsToPixels(
        RECT{0, 0, kBackgroundUnits.right - kBackgroundUnits.left, kBackgroundUnits.bottom - kBackgroundUnits.top});
    module.bitmaps[kBitmapRouting] = BitmapResource{size.right, size.bottom, DrawBackground};
}

} // namespace panel
