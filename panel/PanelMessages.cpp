/*
 * Registers the panel's named window messages and hands each caller its process's set: the running
 * panel application's copy if there is one, otherwise a set registered on the calling thread.
 */
#include "panel/PanelMessages.h"

#include "panel/CPanelExeApp.h"
#include "platform/ui/Desktop.h"
#include "platform/ui/User.h"

namespace panel {

PanelMessages PanelMessages::Register()
{
    PanelMessages messages;
    messages.mEditComplete = ui::RegisterWindowMessage(kEditCompleteName);
    messages.mAreYouMe = ui::RegisterWindowMessage(kAreYouMeName);
    messages.mAreYouMeProbe = ui::RegisterWindowMessage(kAreYouMeName);
    return messages;
}

const PanelMessages& CurrentPanelMessages()
{
    ui::ProgramProcess* process = ui::CurrentProcess();
    if (auto* app = process == nullptr ? nullptr : dynamic_cast<CPanelExeApp*>(process->GetApp())) {
        return app->Messages();
    }
    // Each thread keeps its own copy, which is refreshed on every call; the returned reference
    // stays valid for the thread's life.
    thread_local PanelMessages registered;
    registered = PanelMessages::Register();
    return registered;
}

} // namespace panel
