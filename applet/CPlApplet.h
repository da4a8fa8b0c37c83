#pragma once
// The export the Control Panel calls, by name, in the applet library.

#include "platform/ui/Types.h"

#include <cstdint>

namespace applet {
namespace ui = ::ui;
class CControlPanelApp;
// The library's application object.
CControlPanelApp& TheApp();
} // namespace applet

extern "C" intptr_t CPlApplet(ui::HWND window, uint32_t message, intptr_t parameter1, intptr_t parameter2);
using CplAppletProc = intptr_t (*)(ui::HWND, uint32_t, intptr_t, intptr_t);
