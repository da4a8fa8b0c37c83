#pragma once
// Whether the machine runs concurrently, as a multiprocessor does: the bus's
// completions on its worker thread and the programs' own threads running
// freely. Off by default, so that every run repeats exactly; the environment
// (VEXA_CONCURRENT=1) or the rig's --concurrent turns it on for a whole run,
// before the machine is built.

namespace sim {

bool ConcurrentMachine();
void SetConcurrentMachine(bool concurrent);

} // namespace sim
