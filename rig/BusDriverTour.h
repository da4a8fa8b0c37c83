#pragma once
// The 1394 bus driver stand-in on its own: the units' devices under Plug and
// Play, request blocks through them, the main unit's record stream received
// through an isochronous resource, and a bus reset.

#include <cstdio>

namespace rig {

int BusDriverTour(std::FILE* out);

} // namespace rig
