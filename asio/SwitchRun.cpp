/*
 * Releases one of a SwitchRun's two holds; only the caller whose fetch_sub takes the count from 1
 * to 0 closes the handles and deletes the run.
 */
#include "asio/SwitchRun.h"

#include "platform/win32/DeviceIo.h"

namespace tarroasio {

void LetGo(SwitchRun* run)
{
    if (run->mHolders.fetch_sub(1, std::memory_order_acq_rel) != 1) {
        return;
    }
    if (win32::HANDLE thread = run->mThread.load()) {
        win32::CloseHandle(thread);
    }
    win32::CloseHandle(run->mEvent);
    delete run;
}

} // namespace tarroasio
