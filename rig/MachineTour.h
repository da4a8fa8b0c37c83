#pragma once
// The rig's main scenarios, on the machine: the bus driver loaded by its
// entry, units plugged in through Plug and Play, and a user-mode process that
// reaches them through their device interface.

#include "rig/Options.h"

#include <cstdio>

namespace rig {

// Boot, plug a main and an expansion unit, file and poll them through the
// client library, change settings from a second process and show the
// owner's callbacks, press the unit's panel key with the panel attached,
// program mapping words and show them decoded, audio locking before and after
// a bus reset, the ASIO host, the WDM test client and the direct-call client,
// unplug both with the owner following each removal, then a main unit of the
// other surface layout arrives, is filed and programmed and leaves; the
// driver's pool balance at unload. The WDM audio driver binds to the audio
// children and the test audio engine plays and records through it.
int MachineTour(std::FILE* out, const Options& options);
// The same tour with the WDM test client on the audio children in the
// WDM audio driver's place, streaming and exchanging MIDI through them.
int WdmClientTour(std::FILE* out, const Options& options);

// The same machine running with the virtual clock paced to wall time, a line
// a second, until interrupted (or for --seconds).
int PacedRun(std::FILE* out, const Options& options);

} // namespace rig
