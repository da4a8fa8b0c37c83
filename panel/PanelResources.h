#pragma once
// The panel's resources: captions, the three page templates, its icon and
// its two pictures (drawn at start-up).

#include "platform/ui/Resources.h"

namespace panel {

const ui::ResourceModule& PanelResources();

} // namespace panel
