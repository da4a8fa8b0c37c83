#pragma once
// A stand-in for the control panel program, installed as "VexaPanel.exe":
// the first start keeps a named mutex and a window that answers the
// identity probe; a later start finds that window, brings it to the front
// and ends. The events go to the log the program was made with.

#include "platform/ui/Program.h"

#include <string>
#include <vector>

namespace applettest {

struct PanelLog {
    std::vector<std::string> events;
};

ui::Program TestPanelProgram(PanelLog& log);

} // namespace applettest
