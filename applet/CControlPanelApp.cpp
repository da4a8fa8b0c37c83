/*
 * Keeps the applets the Control Panel sees and routes its messages. CPL_INIT, CPL_GETCOUNT and
 * CPL_EXIT go to the application. Every other known message names an applet by the index in
 * parameter1, and parameter2 carries its record or text. The list owns its applets: AppendApplet
 * takes them and the destructor deletes them.
 */
#include "applet/CControlPanelApp.h"

#include "applet/AppletModule.h"

#include <new>

namespace applet {

CControlPanelApp::~CControlPanelApp()
{
    for (CCPApplet* applet : mApplets) {
        delete applet;
    }
}

int32_t CControlPanelApp::AppendApplet(CCPApplet* applet)
{
    mApplets.push_back(applet);
    // The back pointer lets an applet reach its application; the answer is always 1.
    applet->mApp = this;
    return 1;
}

CCPApplet* CControlPanelApp::AppletAt(intptr_t index) const
{
    if (index < 0 || size_t(index) >= mApplets.size()) {
        return nullptr;
    }
    return mApplets[size_t(index)];
}

intptr_t CControlPanelApp::DispatchCplMessage(ui::HWND window, ui::UINT message, intptr_t parameter1,
                                              intptr_t parameter2)
{
    switch (message) {
    case CPL_INIT:
        return InitApplets();
    case CPL_GETCOUNT:
        return intptr_t(mApplets.size());
    case CPL_EXIT:
        ExitApplets();
        return 0;
    default:
        break;
    }
    const bool namesApplet = message == CPL_INQUIRE || message == CPL_SELECT || message == CPL_DBLCLK ||
                             message == CPL_STOP || message == CPL_NEWINQUIRE || message == CPL_STARTWPARMSA;
    if (!namesApplet) {
        return 0;
    }
    CCPApplet* applet = AppletAt(parameter1);
    if (applet == nullptr) {
        // An index outside the list touches nothing; the inquiries say "not filled".
        return message == CPL_INQUIRE || message == CPL_NEWINQUIRE ? 1 : 0;
    }
    switch (message) {
    case CPL_INQUIRE:
        return applet->FillCplInfo(reinterpret_cast<CplInfo*>(parameter2));
    case CPL_SELECT:
        applet->SelectApplet();
        return 0;
    case CPL_DBLCLK:
        return applet->RunApplet(window, nullptr);
    case CPL_STOP:
        applet->StopApplet();
        return 0;
    case CPL_NEWINQUIRE:
        return applet->FillNewCplInfo(reinterpret_cast<NewCplInfo*>(parameter2));
    // CPL_STARTWPARMSA answers 1 whatever RunApplet returns, while CPL_DBLCLK passes RunApplet's
    // own result back.
    default: // CPL_STARTWPARMSA
        applet->RunApplet(window, reinterpret_cast<const char*>(parameter2));
        return 1;
    }
}

int32_t CMyControlPanelApp::InitApplets()
{
    // A second CPL_INIT keeps the one applet.
    if (mApplets.empty()) {
        // With nothrow, a failed allocation answers CPL_INIT with 0 instead of throwing.
        CCPApplet* applet = new (std::nothrow) CCPApplet(kVexaResourceId, nullptr, 1);
        if (applet == nullptr) {
            return 0;
        }
        AppendApplet(applet);
    }
    return mApplets.empty() ? 0 : 1;
}

} // namespace applet
