#pragma once
// A thread's priority carried to the host OS's thread, for a process that
// asks for it (a benchmark): the time-critical priority as a real-time
// policy where the OS lets the process set one, else as a lower nice value,
// else not at all. The outcome is kept as it came, never assumed.

#include <cstdint>
#include <pthread.h>
#include <sys/types.h>

namespace win32 {

enum class OsPriority : uint8_t {
    Recorded, // not asked for, or a priority the OS thread keeps as it is
    RealTime,
    Nice,
    Refused,
};

const char* OsPriorityName(OsPriority applied);

// `osThread` 0: the thread's id is not known yet (the nice value needs it).
OsPriority ApplyOsPriority(pthread_t thread, pid_t osThread, int32_t priority);

} // namespace win32
