#pragma once
// The panel's sheet carrying the pages the panel does not construct, on the
// machine's desktop with a main unit and two expansion units: the Brio page
// renaming and reordering the units, pictures of the carried pages, and the
// page's link clicked.

#include "rig/Options.h"

#include <cstdio>

namespace rig {

// 0 when every step went as expected.
int PanelExtrasTour(std::FILE* out, const Options& options);

} // namespace rig
