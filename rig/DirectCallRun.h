#pragma once
// The direct-call test client on the main unit, beside an ASIO host process
// that maps device output 0 too: the client's own signal on output 1, a
// loud constant on output 0 that the driver adds to the host's signal with
// saturation, the unit's signal in its input rings, MIDI both ways. It stays
// started, so that the main unit's unplug tells it to stop.

#include "rig/RigMachine.h"
#include "rig/directcall/DirectCallClient.h"

#include <cstdio>
#include <string>

namespace rig {

// 0 when the client found the unit, streamed, and every check held.
int RunDirectCallClient(std::FILE* out, RigMachine& rig, directcall::DirectCallClient& client, const std::u16string& asioPath);

// Unplugs the main unit and shows what the client saw: the values zeroed at
// surprise removal while the object still answers, then the stop event at
// removal; the client then lets go. 0 when all of it held.
int UnplugUnderTheClient(std::FILE* out, RigMachine& rig, directcall::DirectCallClient& client);

} // namespace rig
