#pragma once
// The firmware-update pages' templates (111 and 112). They are not part of
// the panel program's resources; a program that carries the pages adds them
// to its own.

#include "platform/ui/Resources.h"

namespace panel {

void AddFirmwareTemplates(ui::ResourceModule& module);

} // namespace panel
