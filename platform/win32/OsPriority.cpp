/*
 * Carries the process's thread priority to the host thread. Only time-critical priority or above
 * is tried, first as SCHED_FIFO and then as a nice value, and the outcome is reported as it
 * happened.
 */
#include "platform/win32/OsPriority.h"

#include "platform/win32/Threads.h"

#include <sched.h>
#include <sys/resource.h>

namespace win32 {

namespace {
constexpr int kNiceValue = -10;
}

const char* OsPriorityName(OsPriority applied)
{
    switch (applied) {
    case OsPriority::RealTime: return "real-time policy (SCHED_FIFO)";
    case OsPriority::Nice: return "nice -10";
    case OsPriority::Refused: return "refused by the OS: normal priority";
    case OsPriority::Recorded: break;
    }
    return "recorded only: normal priority";
}

OsPriority ApplyOsPriority(pthread_t thread, pid_t osThread, int32_t priority)
{
    if (priority < THREAD_PRIORITY_TIME_CRITICAL) {
        return OsPriority::Recorded;
    }
    sched_param parameter{};
    // A low SCHED_FIFO level, one above the minimum the policy allows.
    parameter.sched_priority = sched_get_priority_min(SCHED_FIFO) + 1;
    if (pthread_setschedparam(thread, SCHED_FIFO, &parameter) == 0) {
        return OsPriority::RealTime;
    }
    // The nice value is set by OS thread id, so a thread whose id is not known yet (0) ends as
    // Refused.
    if (osThread != 0 && setpriority(PRIO_PROCESS, id_t(osThread), kNiceValue) == 0) {
        return OsPriority::Nice;
    }
    return OsPriority::Refused;
}

} // namespace win32
