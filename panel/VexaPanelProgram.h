#pragma once
// The panel as a program the machine can install and run.

#include "platform/ui/Program.h"

namespace panel {

inline constexpr const char* kPanelFileName = "VexaPanel.exe";

ui::Program VexaPanelProgram();

} // namespace panel
