#pragma once
// The package's desktop programs on the machine: the panel and the applet in
// the system folder, and the panel processes that run.

#include <cstddef>
#include <cstdio>

namespace machine {
class Machine;
}
namespace ui {
class Desktop;
}

namespace rig {

inline constexpr const char* kAppletPath = "C:\\Windows\\System32\\Vexacp.cpl";
inline constexpr const char* kPanelPath = "C:\\Windows\\System32\\VexaPanel.exe";

// False, said on `out`, when the applet file could not be placed.
bool InstallPanelAndApplet(std::FILE* out, machine::Machine& machine);
size_t RunningPanels(ui::Desktop& desktop);

} // namespace rig
