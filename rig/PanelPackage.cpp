/*
 * Installs the panel program and places the applet file on the simulated machine, and counts the
 * panel processes still running from the panel's system path.
 */
#include "rig/PanelPackage.h"

#include "panel/VexaPanelProgram.h"
#include "platform/machine/Machine.h"
#include "platform/ui/Desktop.h"

namespace rig {

bool InstallPanelAndApplet(std::FILE* out, machine::Machine& machine)
{
    machine.InstallProgram(panel::kPanelFileName, panel::VexaPanelProgram());
    // Only a failed placement is reported; the result of InstallProgram is not checked.
    if (!machine.Files().Place(kAppletPath, VEXACP_PATH)) {
        std::fprintf(out, "could not place %s\n", kAppletPath);
        return false;
    }
    return true;
}

size_t RunningPanels(ui::Desktop& desktop)
{
    size_t panels = 0;
    for (ui::ProgramProcess* process : desktop.Processes()) {
        // Ended processes and processes started from any other path are not counted.
        panels += !process->Ended() && process->Path() == kPanelPath ? 1 : 0;
    }
    return panels;
}

} // namespace rig
