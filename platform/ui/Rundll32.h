#pragma once
// "rundll32.exe" of the system folder, for what the machine's programs ask
// of it: "shell32.dll,Control_RunDLL <applet path>" loads the applet file in
// the Control Panel, opens its first applet as a double click does and ends
// once the applet has handed its work over, telling its debug output what it
// loaded and opened. Anything else ends it with exit code 1 and its reason
// in its debug output, having started nothing.

#include "platform/ui/Program.h"

namespace ui {

inline constexpr const char* kRundll32FileName = "rundll32.exe";

Program Rundll32Program();

} // namespace ui
