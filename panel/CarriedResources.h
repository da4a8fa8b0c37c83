#pragma once
// The templates of the pages the panel does not construct (not among the
// panel program's resources), and a module of the panel's resources with
// them, for a program whose sheet carries those pages.

#include "platform/ui/Resources.h"

namespace panel {

ui::DialogTemplate BrioTemplate();

const ui::ResourceModule& CarryingResources();

} // namespace panel
