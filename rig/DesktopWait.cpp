/*
 * Pumps the caller's message loop, dispatching everything else, until the first timer message or a
 * quit arrives, then kills its timer.
 */
#include "rig/DesktopWait.h"

#include "platform/ui/Messages.h"
#include "platform/ui/User.h"

namespace rig {

void RunMessageLoopFor(ui::UINT milliseconds)
{
    const uintptr_t timer = ui::SetTimer(nullptr, 0, milliseconds, nullptr);
    ui::MSG msg;
    while (ui::GetMessage(&msg, nullptr, 0, 0)) {
        if (msg.message == ui::WM_TIMER) {
            break;
        }
        ui::DispatchMessage(&msg);
    }
    ui::KillTimer(nullptr, timer);
}

} // namespace rig
