#include "platform/win32/Time.h"

#include "platform/win32/Caller.h"
#include "platform/win32/UserProcess.h"
#include "sim/VirtualClock.h"

namespace win32 {

DWORD timeGetTime()
{
    sim::VirtualClock* clock = CallerProcess("timeGetTime").Clock();
    // Eight bus cycles to the millisecond.
    return clock == nullptr ? 0 : DWORD(clock->Now() / 8);
}

} // namespace win32
