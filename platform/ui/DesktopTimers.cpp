// Timers per (window, id) on the virtual clock. A timer that fires while its
// last tick waits is coalesced with it.
#include "platform/ui/Desktop.h"

#include "platform/win32/LastError.h"

#include <algorithm>

namespace ui {

namespace {
// Shorter periods are raised to this one: SetTimer with 0 or 5 milliseconds ticks every 10.
constexpr UINT kShortestPeriod = 10;
}

// A window timer needs a live window on the caller's thread. A thread timer (null hwnd) ignores
// the id it is given and takes the next one from mNextThreadTimer. Setting a key that already
// exists cancels its pending event and drops any tick waiting in timersDue, then counts a full
// period from now.
uintptr_t Desktop::SetTimer(HWND hwnd, uintptr_t id, UINT milliseconds, TIMERPROC proc)
{
    ThreadQueue& queue = CallerQueue("SetTimer");
    if (hwnd != nullptr) {
        Window* window = Find(hwnd);
        if (window == nullptr || window->thread != queue.thread) {
            win32::SetLastError(1400);
            return 0;
        }
    } else {
        id = mNextThreadTimer++;
    }
    const std::pair<HWND, uintptr_t> key{hwnd, id};
    if (auto existing = mTimers.find(key); existing != mTimers.end()) {
        Clock().Cancel(existing->second.event);
        std::erase(queue.timersDue, key);
    }
    Timer& timer = mTimers[key];
    timer.hwnd = hwnd;
    timer.id = id;
    timer.thread = queue.thread;
    timer.period = sim::CyclesFromMilliseconds(std::max(milliseconds, kShortestPeriod));
    timer.proc = proc;
    ScheduleTimer(key, Clock().Now() + timer.period);
    // A window timer with id 0 reports 1, so the result is never the 0 of failure; thread timers
    // report their generated id.
    return hwnd != nullptr ? (id == 0 ? 1 : id) : id;
}

// Each firing queues the key on the owning thread's timersDue only if it isn't already there,
// which merges ticks. It then reschedules from the planned time rather than from now: a firing
// planned at 100 with period 10 plans the next at 110.
void Desktop::ScheduleTimer(std::pair<HWND, uintptr_t> key, sim::Cycles when)
{
    Timer& timer = mTimers[key];
    timer.event = Clock().ScheduleAt(when, [this, key, when] {
        auto found = mTimers.find(key);
        // A killed timer's pending event ends here and plans nothing more.
        if (found == mTimers.end()) {
            return;
        }
        if (ThreadQueue* queue = Queue(found->second.thread)) {
            if (std::find(queue->timersDue.begin(), queue->timersDue.end(), key) == queue->timersDue.end()) {
                queue->timersDue.push_back(key);
            }
        }
        ScheduleTimer(key, when + found->second.period);
    });
}

BOOL Desktop::KillTimer(HWND hwnd, uintptr_t id)
{
    auto found = mTimers.find({hwnd, id});
    if (found == mTimers.end()) {
        win32::SetLastError(win32::ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Clock().Cancel(found->second.event);
    if (ThreadQueue* queue = Queue(found->second.thread)) {
        std::erase(queue->timersDue, found->first);
    }
    mTimers.erase(found);
    return TRUE;
}

void Desktop::KillTimersOf(HWND hwnd)
{
    for (auto it = mTimers.begin(); it != mTimers.end();) {
        // A null hwnd matches nothing, so thread timers survive a window's destruction.
        if (it->first.first == hwnd && hwnd != nullptr) {
            Clock().Cancel(it->second.event);
            if (ThreadQueue* queue = Queue(it->second.thread)) {
                std::erase(queue->timersDue, it->first);
            }
            it = mTimers.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace ui
