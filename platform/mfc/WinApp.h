#pragma once
// The application object of a class-library program: its process's context.

#include "platform/mfc/CString.h"
#include "platform/mfc/Wnd.h"
#include "platform/ui/Program.h"

#include <cstdint>
#include <vector>

namespace mfc {

inline constexpr UINT AFX_IDS_APP_TITLE = 57344;

class CWinApp : public ui::App {
public:
    CWinApp();
    ~CWinApp() override;

    BOOL InitInstance() override { return FALSE; }
    // The message loop, with PreTranslateMessage from each message's window up.
    int Run() override;

    CWnd* m_pMainWnd = nullptr;
    // String 57344 of the program's resources: its name and its boxes' caption.
    CString m_pszAppName;
    HandleMap& Handles() { return mHandles; }
    // The module resources come from; nullptr: the program's own.
    HINSTANCE mResourceHandle = nullptr;

    // The wait cursor as recorded state: 1 begin, 0 restore, -1 end, in
    // order, and how many begins are not ended yet.
    enum class WaitCursor : int8_t { End = -1, Restore = 0, Begin = 1 };
    virtual void DoWaitCursor(int code);
    std::vector<WaitCursor> mWaitCursorCalls;
    int mWaitCursorDepth = 0;

private:
    HandleMap mHandles;
};

// The application object of the calling process.
CWinApp* AfxGetApp();
HandleMap& AfxHandles();
int AfxMessageBox(const char* text, UINT type = 0);
// The current resource module: a language library once one is set, else the program's own.
HINSTANCE AfxGetResourceHandle();
void AfxSetResourceHandle(HINSTANCE module);

} // namespace mfc
