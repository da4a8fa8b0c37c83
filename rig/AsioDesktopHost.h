#pragma once
// An ASIO host as a program on the machine's desktop: it makes its main
// window, loads the driver library by path through COM, hands the driver
// and the window to a script, then releases the driver and unloads the
// library. What the driver asks of the shell is the desktop's to carry out.

#include "platform/asio/Asio.h"
#include "platform/kernel/Guid.h"
#include "platform/ui/Program.h"

#include <functional>
#include <string>

namespace rig {

struct AsioDesktopHostRun {
    bool mLoaded = false;
    bool mCreated = false;
    bool mUnloaded = false;
};

using AsioHostScript = std::function<void(asio::IASIO& driver, ui::HWND window)>;

// `run` is filled as the program goes.
ui::Program AsioDesktopHostProgram(std::string library, kernel::GUID classId, AsioHostScript script, AsioDesktopHostRun* run);

} // namespace rig
