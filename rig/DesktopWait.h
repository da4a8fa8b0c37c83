#pragma once
// A desktop program's wait: its message loop for a while of virtual time, in
// which the other programs run.

#include "platform/ui/Types.h"

namespace rig {

void RunMessageLoopFor(ui::UINT milliseconds);

} // namespace rig
