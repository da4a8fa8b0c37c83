#include "applet/AppletModule.h"

#include <cairo.h>

#include <vector>

namespace applet {

namespace {
thread_local ui::HINSTANCE tCurrent = nullptr;

// Known to the resource calls by its handle while the library is loaded; the
// unload takes it off the list again.
struct Registration {
    Registration() { ui::AllResourceModules().push_back(&AppletResources()); }
    ~Registration() { std::erase(ui::AllResourceModules(), &AppletResources()); }
};

// The applet's icon: the unit seen from above, three faders and a display.
void DrawIcon(void* context)
{
    auto* cairo = static_cast<cairo_t*>(context);
    cairo_set_source_rgb(cairo, 0.93, 0.93, 0.93);
    cairo_paint(cairo);
    cairo_set_source_rgb(cairo, 0.16, 0.17, 0.2);
    cairo_rectangle(cairo, 2, 5, 28, 22);
    cairo_fill(cairo);
    cairo_set_source_rgb(cairo, 0.1, 0.75, 0.3);
    cairo_rectangle(cairo, 5, 8, 22, 4);
    cairo_fill(cairo);
    for (int fader = 0; fader < 3; ++fader) {
        const double x = 7 + fader * 8;
        cairo_set_source_rgb(cairo, 0.05, 0.05, 0.05);
        cairo_rectangle(cairo, x, 14, 2, 11);
        cairo_fill(cairo);
        cairo_set_source_rgb(cairo, 0.85, 0.85, 0.88);
        cairo_rectangle(cairo, x - 2, 16 + fader * 3, 6, 3);
        cairo_fill(cairo);
    }
}
} // namespace

const ui::ResourceModule& AppletResources()
{
    static const ui::ResourceModule module = [] {
        ui::ResourceModule m;
        m.name = "Vexacp.cpl";
        m.strings[kVexaResourceId] = "Vornic Vexa\nVexa Settings\nVexahelp.hlp";
        m.icons = {kVexaResourceId};
        m.iconImages[kVexaResourceId] = ui::BitmapResource{32, 32, DrawIcon};
        return m;
    }();
    return module;
}

namespace {
const Registration registration;
} // namespace

ui::HINSTANCE CurrentModule()
{
    return tCurrent != nullptr ? tCurrent : AppletResources().Handle();
}

ScopedModuleState::ScopedModuleState(ui::HINSTANCE module) : mPrevious(tCurrent)
{
    tCurrent = module;
}

ScopedModuleState::~ScopedModuleState()
{
    tCurrent = mPrevious;
}

} // namespace applet
