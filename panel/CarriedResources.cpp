/*
 * Builds, on first call, a copy of the panel's resources, renamed and extended with the Brio,
 * mixer, routing and firmware templates. A namespace-scope registration registers it during static
 * initialisation.
 */
#include "panel/CarriedResources.h"

#include "panel/Brio.h"
#include "panel/FirmwareResources.h"
#include "panel/MixerPage.h"
#include "panel/PanelResources.h"
#include "panel/RoutingPage.h"

namespace panel {

const ui::ResourceModule& CarryingResources()
{
    static const ui::ResourceModule module = [] {
        ui::ResourceModule made = PanelResources();
        made.name = "VexaPanelCarrying";
        made.dialogs[kDialogBrio] = BrioTemplate();
        AddMixerPageResources(made);
        AddRoutingPageResources(made);
        AddFirmwareTemplates(made);
        return made;
    }();
    return module;
}

namespace {
const ui::ResourceModuleRegistration gCarryingResources{CarryingResources()};
}

} // namespace panel
