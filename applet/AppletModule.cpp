#include "applet/AppletModule.h"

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
} // namespace

const ui::ResourceModule& AppletResources()
{
    static const ui::ResourceModule module = [] {
        ui::ResourceModule m;
        m.name = "Vexacp.cpl";
        m.strings[kVexaResourceId] = "Vornic Vexa\nVexa Settings\nVexahelp.hlp";
        m.icons = {kVexaResourceId};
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
