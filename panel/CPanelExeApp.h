#pragma once
// The panel program's application object: the single-instance rule, the
// hidden start, and the modal run of the property sheet, its one window.

#include "panel/PanelMessages.h"
#include "platform/mfc/WinApp.h"

namespace panel {

inline constexpr const char* kInstanceMutexName = "VexaCPL-A01A008F-B66F-4399-A473-A99956FCC8F8";
inline constexpr const char* kParamsKey = "SOFTWARE\\Quorel\\TarroCPL\\Params";
inline constexpr ui::UINT kProbeMilliseconds = 200;

class CMyPropertySheet;

class CPanelExeApp : public mfc::CWinApp {
public:
    explicit CPanelExeApp(const PanelMessages& messages);

    // FALSE always: the process ends when it returns.
    ui::BOOL InitInstance() override;

    const PanelMessages& Messages() const { return mMessages; }
    // The running sheet (InitInstance's local object), for those who watch.
    CMyPropertySheet* Sheet() const { return mSheet; }
    // The second start's outcome: the running panel's window, if one answered.
    ui::HWND FoundInstance() const { return mFound; }

private:
    void ActivateRunningInstance();
    static void ReadDebugOnEntry();

    PanelMessages mMessages;
    ui::HANDLE mInstanceMutex = nullptr;
    CMyPropertySheet* mSheet = nullptr;
    ui::HWND mFound = nullptr;
};

// One argument, beginning with an upper-case 'H'.
bool StartsHidden();

} // namespace panel
