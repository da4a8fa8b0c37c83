#pragma once
// The applet library's application object: the list of its applets and the
// dispatch of the Control Panel's messages to them.

#include "applet/CCPApplet.h"

#include <cstdint>
#include <vector>

namespace applet {

class CControlPanelApp {
public:
    virtual ~CControlPanelApp();

    virtual intptr_t DispatchCplMessage(ui::HWND window, ui::UINT message, intptr_t parameter1, intptr_t parameter2);
    // True when the list holds an applet.
    virtual int32_t InitApplets() { return mApplets.empty() ? 0 : 1; }
    virtual int32_t ExitApplets() { return 0; }

    int32_t AppendApplet(CCPApplet* applet);
    size_t Count() const { return mApplets.size(); }

protected:
    // The applet at a Control Panel index; null outside the list.
    CCPApplet* AppletAt(intptr_t index) const;

    std::vector<CCPApplet*> mApplets;
};

// Vexa's one applet.
class CMyControlPanelApp : public CControlPanelApp {
public:
    int32_t InitApplets() override;
};

} // namespace applet
