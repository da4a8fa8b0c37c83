// The applet library's one export, the Control Panel's entry point.
#include "applet/CPlApplet.h"

#include "applet/AppletModule.h"
#include "applet/CControlPanelApp.h"

namespace applet {

namespace {
// Built at load, destroyed at unload with the applets still listed.
CMyControlPanelApp theApp;
} // namespace

CControlPanelApp& TheApp()
{
    return theApp;
}

} // namespace applet

extern "C" intptr_t CPlApplet(ui::HWND window, uint32_t message, intptr_t parameter1, intptr_t parameter2)
{
    applet::ScopedModuleState state(applet::AppletResources().Handle());
    try {
        return applet::TheApp().DispatchCplMessage(window, message, parameter1, parameter2);
    } catch (...) {
        // Nothing escapes into the shell: answered as for an index outside the list.
        return message == applet::CPL_INQUIRE || message == applet::CPL_NEWINQUIRE ? 1 : 0;
    }
}
