#pragma once
// The panel's registered window messages, registered by its start-up before
// the application object exists and kept with it for the process's life.

#include "platform/ui/Types.h"

namespace panel {

inline constexpr const char* kEditCompleteName = "CEnterEdit_UWM_EDIT_COMPLETE-{165BBEA0-C1A8-11d5-A04D-006067718D04}";
inline constexpr const char* kAreYouMeName = "Vexa_UWM_ARE_YOU_ME";

struct PanelMessages {
    ui::UINT mEditComplete = 0;
    // The sheet answers this one...
    ui::UINT mAreYouMe = 0;
    // ...and the instance check sends this one: the same name, the same id.
    ui::UINT mAreYouMeProbe = 0;

    static PanelMessages Register();
};

// The calling process's messages: the panel's own, or registered now for a
// program that is not the panel (the ids are the same either way).
const PanelMessages& CurrentPanelMessages();

} // namespace panel
