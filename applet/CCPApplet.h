#pragma once
// One entry of the Control Panel: its name, information, help file and icon
// come from string and icon mResourceId of the applet's module; opening it
// starts the control panel program.

#include "applet/CplRecords.h"
#include "platform/ui/Types.h"

namespace applet {

class CControlPanelApp;

inline constexpr const char* kPanelProgram = "VexaPanel.exe";

class CCPApplet {
public:
    CCPApplet(ui::UINT resourceId, const void* dialogClass, int32_t useNewInquire)
        : mResourceId(resourceId), mDialogClass(dialogClass), mUseNewInquire(useNewInquire)
    {
    }
    virtual ~CCPApplet() = default;

    virtual int32_t RunApplet(ui::HWND parent, const char* text);
    virtual int32_t FillCplInfo(CplInfo* info);
    virtual int32_t FillNewCplInfo(NewCplInfo* info);
    virtual int32_t SelectApplet() { return 0; }
    virtual int32_t StopApplet() { return 0; }

    ui::UINT mResourceId;
    const void* mDialogClass;
    int32_t mUseNewInquire;
    CControlPanelApp* mApp = nullptr;
};

} // namespace applet
