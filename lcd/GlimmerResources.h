#pragma once
// Glimmer's own resource module.

#include "platform/ui/Resources.h"

namespace lcd {

const ui::ResourceModule& GlimmerResources();

} // namespace lcd
