#include "panel/VexaPanelProgram.h"

#include "panel/CPanelExeApp.h"
#include "panel/PanelResources.h"

#include <memory>

namespace panel {

ui::Program VexaPanelProgram()
{
    // The messages are registered before the application object is made.
    return ui::Program{"VexaPanel",
                       [] {
                           const PanelMessages messages = PanelMessages::Register();
                           return std::make_unique<CPanelExeApp>(messages);
                       },
                       &PanelResources()};
}

} // namespace panel
