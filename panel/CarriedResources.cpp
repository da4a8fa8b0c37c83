#include "panel/CarriedResources.h"

#include "panel/Brio.h"
#include "panel/PanelResources.h"

namespace panel {

const ui::ResourceModule& CarryingResources()
{
    static const ui::ResourceModule module = [] {
        ui::ResourceModule made = PanelResources();
        made.name = "VexaPanelCarrying";
        made.dialogs[kDialogBrio] = BrioTemplate();
        return made;
    }();
    return module;
}

namespace {
const ui::ResourceModuleRegistration gCarryingResources{CarryingResources()};
}

} // namespace panel
