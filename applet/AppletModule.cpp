#include "applet/AppletModule.h"

namespace applet {

namespace {
thread_local ui::HINSTANCE tCurrent = nullptr;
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
    // Known to the resource calls by its handle.
    static const ui::ResourceModuleRegistration registration(module);
    return module;
}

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
