/*
 * Runs the message loop until GetMessage answers zero, keeping the quit message's wParam as the
 * exit code.
 */
#include "platform/ui/Program.h"

#include "platform/ui/User.h"

namespace ui {

int App::Run()
{
    MSG msg;
    while (GetMessage(&msg, nullptr, 0, 0)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
    mExitCode = int(msg.wParam);
    return mExitCode;
}

} // namespace ui
