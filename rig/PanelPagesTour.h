#pragma once
// The control panel's pages used as a person uses them, on the machine: a
// rate chosen on Settings, an always-streaming output ticked on Quick Start,
// and a surface control programmed on MIDI Programming, each with the
// command it sent and the echo the next poll brought.

#include "rig/RigMachine.h"

#include <cstdio>
#include <filesystem>

namespace panel {
class CMyPropertySheet;
}

namespace ui {
class Desktop;
class UserInput;
} // namespace ui

namespace rig {

// 0 when every step went as expected.
int PanelPagesTour(std::FILE* out, RigMachine& rig, ui::UserInput& input, panel::CMyPropertySheet& sheet,
                   const std::filesystem::path& pictures);

} // namespace rig
